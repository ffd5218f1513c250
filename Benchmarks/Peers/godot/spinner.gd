# The scripted object of the scene-load workload: two stored fields and a
# ready callback (the Sedge side's Awake).
extends MeshInstance

export var speed = 0.0
export var turns = 0

func _ready():
	turns += 1
