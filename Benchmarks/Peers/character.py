#!/usr/bin/env python3
# The skinned-animation workload's character, the same for both engines: writes
# Data/Peers/Scenes/Skinned.scene (the Sedge side: a skinned mesh, its bones, a
# looping legacy clip) and godot/character.json (the same vertices, weights,
# bones and keys, which main.gd builds into an ArrayMesh, a Skeleton, a Skin and
# an Animation). Run it after changing the character:
#   python3 Benchmarks/Peers/character.py
import json
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))

# name, parent, position in the parent, segment (from the bone's joint), radius
BONES = [
    ("Hips", None, (0, 0, 0), (0, 0.25, 0), 0.14),
    ("Spine", "Hips", (0, 0.25, 0), (0, 0.25, 0), 0.13),
    ("Chest", "Spine", (0, 0.25, 0), (0, 0.3, 0), 0.15),
    ("Neck", "Chest", (0, 0.3, 0), (0, 0.1, 0), 0.05),
    ("Head", "Neck", (0, 0.1, 0), (0, 0.25, 0), 0.11),
    ("LeftUpperArm", "Chest", (0.2, 0.28, 0), (0, -0.3, 0), 0.05),
    ("LeftForearm", "LeftUpperArm", (0, -0.3, 0), (0, -0.28, 0), 0.045),
    ("LeftHand", "LeftForearm", (0, -0.28, 0), (0, -0.12, 0), 0.04),
    ("RightUpperArm", "Chest", (-0.2, 0.28, 0), (0, -0.3, 0), 0.05),
    ("RightForearm", "RightUpperArm", (0, -0.3, 0), (0, -0.28, 0), 0.045),
    ("RightHand", "RightForearm", (0, -0.28, 0), (0, -0.12, 0), 0.04),
    ("LeftThigh", "Hips", (0.1, 0, 0), (0, -0.45, 0), 0.07),
    ("LeftShin", "LeftThigh", (0, -0.45, 0), (0, -0.42, 0), 0.06),
    ("LeftFoot", "LeftShin", (0, -0.42, 0), (0, -0.08, 0), 0.05),
    ("RightThigh", "Hips", (-0.1, 0, 0), (0, -0.45, 0), 0.07),
    ("RightShin", "RightThigh", (0, -0.45, 0), (0, -0.42, 0), 0.06),
    ("RightFoot", "RightShin", (0, -0.42, 0), (0, -0.08, 0), 0.05),
]
SIDES = 8
RINGS = 3
# The clip: 2 s, looping; each bone swings about one axis (degrees), the legs a
# quarter turn behind the rest, so some bone is off its rest at every moment.
CLIP_SECONDS = 2.0
LEGS = ("LeftThigh", "LeftShin", "LeftFoot", "RightThigh", "RightShin", "RightFoot")
SWINGS = {
    "Spine": ("y", 15), "Chest": ("z", 8), "Neck": ("z", 10), "Head": ("y", 30),
    "LeftUpperArm": ("z", 40), "LeftForearm": ("z", 30), "LeftHand": ("z", 20),
    "RightUpperArm": ("z", -40), "RightForearm": ("z", -30), "RightHand": ("z", -20),
    "LeftThigh": ("x", 30), "LeftShin": ("x", 30), "LeftFoot": ("x", 15),
    "RightThigh": ("x", -30), "RightShin": ("x", -30), "RightFoot": ("x", -15),
}
KEY_TIMES = [0.0, 0.5, 1.0, 1.5, 2.0]

index = {name: i for i, (name, *_rest) in enumerate(BONES)}


def rest(i):
    name, parent, at, _, _ = BONES[i]
    p = rest(index[parent]) if parent else (0, 0, 0)
    return tuple(p[k] + at[k] for k in range(3))


def path(i):
    name, parent, *_ = BONES[i]
    return path(index[parent]) + "/" + name if parent else name


positions, normals, bones, weights, indices = [], [], [], [], []
for i, (name, parent, at, segment, radius) in enumerate(BONES):
    start = rest(i)
    base = len(positions)
    for ring in range(RINGS):
        t = ring / (RINGS - 1)
        for side in range(SIDES):
            a = 2 * math.pi * side / SIDES
            c, s = math.cos(a), math.sin(a)
            positions.append(tuple(round(v, 5) + 0.0 for v in (start[0] + segment[0] * t + radius * c, start[1] + segment[1] * t,
                                                        start[2] + segment[2] * t + radius * s)))
            normals.append((round(c, 5) + 0.0, 0.0, round(s, 5) + 0.0))
            # The ring at the joint bends half with the parent.
            if ring == 0 and parent:
                bones.append((i, index[parent], 0, 0))
                weights.append((0.5, 0.5, 0, 0))
            else:
                bones.append((i, 0, 0, 0))
                weights.append((1, 0, 0, 0))
    for ring in range(RINGS - 1):
        for side in range(SIDES):
            a0, a1 = base + ring * SIDES + side, base + ring * SIDES + (side + 1) % SIDES
            b0, b1 = a0 + SIDES, a1 + SIDES
            indices += [a0, b0, a1, a1, b0, b1]

# A bone's bind pose takes the mesh (in the hips' space, bones unrotated) into the bone's.
bindposes = []
for i in range(len(BONES)):
    r = rest(i)
    bindposes.append([1, 0, 0, -r[0], 0, 1, 0, -r[1], 0, 0, 1, -r[2], 0, 0, 0, 1])

keys = {}
for name, (axis, degrees) in SWINGS.items():
    phase = math.pi / 2 if name in LEGS else 0.0
    keys[name] = (axis, [(t, round(degrees * math.sin(2 * math.pi * t / CLIP_SECONDS + phase), 4) + 0.0) for t in KEY_TIMES])


def numbers(values):
    return ",".join(("%g" % v) for v in values)


def lines(field, values, per_line):
    return "".join("  %s %s\n" % (field, numbers(values[k:k + per_line])) for k in range(0, len(values), per_line))


flat = lambda rows: [v for row in rows for v in row]
scene = []
scene.append("# 100 skinned characters, each a mesh of %d vertices on %d bones (a tube of %d x %d vertices a bone,\n"
             "# the ring at a joint weighted half to the parent), playing one looping clip that swings %d bones:\n"
             "# frames per second over 10 s after 2 s. Written by Benchmarks/Peers/character.py, as the peer's\n"
             "# character (Benchmarks/Peers/godot/character.json).\n" % (len(positions), len(BONES), SIDES, RINGS, len(SWINGS)))
scene.append("renderSettings ambientMode=3 ambientSky=0.4845,0.4845,0.4845,1\n")
scene.append("object Camera\n  Transform position=0,0,-22\n"
             "  Camera clearFlags=2 background=0.1,0.1,0.2,1 fieldOfView=60 near=0.3 far=100 renderingPath=1\n")
scene.append("object Sun\n  Transform rotation=0.4082,-0.2346,0.1094,0.8754\n  Light type=1 color=1,1,1,1 intensity=1 shadows=0\n")
mesh = "asset Mesh Body\n"
mesh += lines("vertices", flat(positions), 240)
mesh += lines("normals", flat(normals), 240)
mesh += lines("indices", indices, 480)
mesh += lines("boneIndices", flat(bones), 480)
mesh += lines("boneWeights", flat(weights), 480)
mesh += lines("bindposes", flat(bindposes), 160)
scene.append(mesh)
scene.append("asset Material BodyMaterial shader=Standard.shader color=0.3,0.6,0.9,1\n")
clip = "asset AnimationClip Swing wrap=loop\n"
for name, (axis, ks) in keys.items():
    vector = {"x": (1, 0, 0), "y": (0, 1, 0), "z": (0, 0, 1)}[axis]
    clip += "  euler path=%s keys=%s\n" % (path(index[name]), ";".join(
        "%g:%s" % (t, numbers([v * d + 0.0 for d in vector])) for t, v in ks))
scene.append(clip)
scene.append("object Character active=false\n  Transform\n  Animation clips=Swing wrap=loop\n")
for i, (name, parent, at, _, _) in enumerate(BONES):
    scene.append("object %s parent=%s\n  Transform position=%s\n" % (name, parent or "Character", numbers(at)))
scene.append("object Body parent=Character\n  Transform\n  SkinnedMeshRenderer mesh=Body bones=%s rootBone=Hips "
             "materials=BodyMaterial castShadows=0\n" % ",".join(b[0] for b in BONES))
scene.append("object Runner\n  Transform\n  MonoBehaviour script=PeerBench.Runner prefab=Character count=100 perRow=10 "
             "perLayer=100 origin=-5.4,-10.3,0 stepX=1.2,0,0 stepY=0,2.3,0 measure=0 warmup=2 seconds=10\n")
with open(os.path.join(root, "Data/Peers/Scenes/Skinned.scene"), "w") as f:
    f.write("".join(scene))

with open(os.path.join(here, "godot/character.json"), "w") as f:
    json.dump({
        "bones": [{"name": n, "parent": index[p] if p else -1, "rest": list(rest(i)), "local": list(at)}
                  for i, (n, p, at, _, _) in enumerate(BONES)],
        "positions": flat(positions), "normals": flat(normals), "bones_of_vertices": flat(bones),
        "weights": flat(weights), "indices": indices, "clip_seconds": CLIP_SECONDS,
        "tracks": [{"bone": n, "axis": axis, "keys": ks} for n, (axis, ks) in keys.items()],
        "grid": {"count": 100, "per_row": 10, "origin": [-5.4, -10.3, 0], "step_x": 1.2, "step_y": 2.3},
    }, f, separators=(",", ":"))
print("%d vertices, %d bones, %d triangles" % (len(positions), len(BONES), len(indices) // 3))
