# Writes the preferences a finished tutorial leaves to the file named: the intro
# seen, the tutorial's completion moved to 2 by its result, the menu unlocked
# (the store's format: "SPRF", version, count, entries, FNV-1a of the rest).
import struct
import sys

entries = sorted({"IntroVideoSeen": 1, "MenuUnlocked": 1, "TutorialStage": 2}.items())
out = b"SPRF" + struct.pack("<II", 1, len(entries))
for key, value in entries:
    out += b"\x01" + struct.pack("<I", len(key)) + key.encode() + struct.pack("<i", value)
h = 2166136261
for b in out:
    h = ((h ^ b) * 16777619) & 0xFFFFFFFF
open(sys.argv[1], "wb").write(out + struct.pack("<I", h))
