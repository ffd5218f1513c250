# The script-update workload's object: each frame it reads its local position,
# moves it by its speed times the frame's step and writes it back.
extends Spatial

var speed = 1.0

func _process(delta):
	var p = translation
	p.y += speed * delta
	translation = p
