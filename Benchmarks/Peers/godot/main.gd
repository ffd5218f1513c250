# The peer engine's side of Benchmarks/Peers/run.sh: runs the workload named by
# "--peer=NAME" on the command line, prints "PeerBench: value <number>" (and
# notes), then quits. Each workload mirrors the Sedge side's scene of the same
# name in Data/Peers (counts, sizes, positions, steps); Benchmarks/Peers/README.md
# says what each does in each engine.
extends Node

const SCENE_OBJECTS = 10000
const SCENE_LOADS = 7
const MOVERS = 10000
const BODIES_3D = 1000
const BODIES_2D = 1000
# The 2D world's scale: Godot's 2D physics is tuned for 50-100 pixels a metre,
# and its broadphase cells (128 pixels) hold two boxes at 64.
const PIXELS_2D = 64.0
const STEPS = 600
const STATIC_BOXES = 10000
const RAYS = 100000
const CUBES = 5000
const SPRITES = 10000
const PARTICLES = 10000
const CONTROLS = 500
const CHARACTERS = 100
const PARTICLE_LIFETIME = 2.0
const WARMUP_SECONDS = 2.0
const FRAME_SECONDS = 10.0
const EMPTY_SECONDS = 3.0
const UPDATE_FRAMES = 300

var workload = ""
var shot = ""             # "--shot=FILE": the last frame of a window's workload, as a PNG
var measure = ""          # "frames", "steps" or "rays"
var measured_seconds = 0.0
var frames = 0
var steps = 0
var started = 0
var counting = false
var draw_calls = 0
var controls = []
var ticks = 0
var bodies = []

func note(text):
	print("PeerBench: note " + text)

func report(value):
	if shot != "":
		var image = get_viewport().get_texture().get_data()
		image.flip_y()
		image.save_png(shot)
	print("PeerBench: value %f" % value)
	get_tree().quit()

func _ready():
	for a in OS.get_cmdline_args():
		if a.begins_with("--peer="):
			workload = a.substr(7, a.length() - 7)
		elif a.begins_with("--shot="):
			shot = a.substr(7, a.length() - 7)
	note("debug build %s, video driver %s" % [OS.is_debug_build(), OS.get_current_video_driver()])
	match workload:
		"scene-load":
			scene_load()
		"script-update":
			spawn_movers()
			measure = "update"
		"physics3d":
			spawn_bodies_3d()
			measure = "steps"
		"physics2d":
			spawn_bodies_2d()
			measure = "steps"
		"raycast":
			spawn_static_boxes()
			measure = "rays"
		"cubes":
			spawn_cubes()
			measure = "frames"
			measured_seconds = FRAME_SECONDS
		"sprites":
			spawn_sprites()
			measure = "frames"
			measured_seconds = FRAME_SECONDS
		"particles":
			spawn_particles()
			measure = "frames"
			measured_seconds = FRAME_SECONDS
		"skinned":
			spawn_skinned()
			measure = "frames"
			measured_seconds = FRAME_SECONDS
		"ui":
			spawn_controls()
			measure = "frames"
			measured_seconds = FRAME_SECONDS
		"empty-frame":
			measure = "frames"
			measured_seconds = EMPTY_SECONDS
		_:
			printerr("PeerBench: no workload named '%s'" % workload)
			get_tree().quit(1)

# --- load and instantiate a scene of 10,000 objects with a mesh and a script each

func scene_load():
	var path = "user://peer-scene.scn"
	var root = Spatial.new()
	root.name = "PeerScene"
	var mesh = CubeMesh.new()
	mesh.size = Vector3(1, 1, 1)
	mesh.material = SpatialMaterial.new()
	var script = load("res://spinner.gd")
	for i in SCENE_OBJECTS:
		var m = MeshInstance.new()
		m.name = "object %d" % i
		m.mesh = mesh
		m.translation = Vector3(i, 0, 1)
		m.set_script(script)
		m.speed = float(i)
		m.turns = i
		root.add_child(m)
		m.owner = root
	var packed = PackedScene.new()
	packed.pack(root)
	if ResourceSaver.save(path, packed) != OK:
		printerr("PeerBench: the scene could not be saved")
		get_tree().quit(1)
		return
	root.free()
	var times = []
	for r in SCENE_LOADS:
		var t0 = OS.get_ticks_usec()
		var loaded = ResourceLoader.load(path, "", true)
		var scene = loaded.instance()
		add_child(scene)
		var t1 = OS.get_ticks_usec()
		times.append(t1 - t0)
		var last = scene.get_child(SCENE_OBJECTS - 1)
		if scene.get_child_count() != SCENE_OBJECTS or last.turns != SCENE_OBJECTS:
			printerr("PeerBench: the scene loaded wrongly")
		remove_child(scene)
		scene.free()
	times.sort()
	note("loads (ms): %s" % str(times))
	report(times[SCENE_LOADS / 2] / 1000.0)

# --- 10,000 script-side updates a frame

func spawn_movers():
	var script = load("res://mover.gd")
	for i in MOVERS:
		var s = Spatial.new()
		s.set_script(script)
		s.speed = 0.001 * float(i % 100)
		s.translation = Vector3(float(i % 100), 0, float(i / 100))
		add_child(s)

# --- 1,000 3D rigid bodies falling onto a plane

func spawn_bodies_3d():
	note("3D physics server %s" % PhysicsServer.get_class())
	var ground = StaticBody.new()
	var ground_shape = CollisionShape.new()
	ground_shape.shape = BoxShape.new()
	ground_shape.shape.extents = Vector3(50, 0.5, 50)
	ground.add_child(ground_shape)
	ground.translation = Vector3(0, -0.5, 0)
	add_child(ground)
	var box = BoxShape.new()
	box.extents = Vector3(0.5, 0.5, 0.5)
	for i in BODIES_3D:
		var b = RigidBody.new()
		var s = CollisionShape.new()
		s.shape = box
		b.add_child(s)
		b.translation = Vector3(float(i % 10) * 1.5 - 6.75, 1.0 + float(i / 100) * 1.5, float(i / 10 % 10) * 1.5 - 6.75)
		add_child(b)
		bodies.append(b)

# --- 1,000 2D bodies (y down, PIXELS_2D pixels a metre)

func spawn_bodies_2d():
	note("2D physics server %s" % Physics2DServer.get_class())
	# In metres at PIXELS_2D pixels a metre (project.godot's gravity and cells are set to match).
	var ground = StaticBody2D.new()
	var ground_shape = CollisionShape2D.new()
	ground_shape.shape = RectangleShape2D.new()
	ground_shape.shape.extents = Vector2(100.0, 0.5) * PIXELS_2D
	ground.add_child(ground_shape)
	ground.position = Vector2(0, 0.5) * PIXELS_2D
	add_child(ground)
	var box = RectangleShape2D.new()
	box.extents = Vector2(0.5, 0.5) * PIXELS_2D
	for i in BODIES_2D:
		var b = RigidBody2D.new()
		var s = CollisionShape2D.new()
		s.shape = box
		b.add_child(s)
		b.position = Vector2(float(i % 40) * 1.2 - 23.4, -1.0 - float(i / 40) * 1.2) * PIXELS_2D
		add_child(b)
		bodies.append(b)

# --- 100,000 ray casts against 10,000 static boxes

func spawn_static_boxes():
	note("3D physics server %s" % PhysicsServer.get_class())
	var box = BoxShape.new()
	box.extents = Vector3(0.5, 0.5, 0.5)
	for i in STATIC_BOXES:
		var b = StaticBody.new()
		var s = CollisionShape.new()
		s.shape = box
		b.add_child(s)
		b.translation = Vector3(float(i % 100) * 2.0, 0, float(i / 100) * 2.0)
		add_child(b)

func cast_rays():
	var space = get_viewport().world.direct_space_state
	var hits = 0
	var t0 = OS.get_ticks_usec()
	for i in RAYS:
		var x = (i * 37) % 100
		var z = (i * 91) % 100
		var from = Vector3(float(x) * 2.0, 10.0, float(z) * 2.0)
		var hit = space.intersect_ray(from, from + Vector3(0, -100, 0))
		if not hit.empty():
			hits += 1
	var t1 = OS.get_ticks_usec()
	note("%d of %d rays hit" % [hits, RAYS])
	report((t1 - t0) / 1000.0)

# --- a frame of 5,000 lit cubes (in the window)

# A camera of 60 degrees at distance on the z axis, looking at the origin over
# the Sedge side's background colour; the environment, for its lights.
func add_view(distance):
	var camera = Camera.new()
	camera.fov = 60
	camera.translation = Vector3(0, 0, distance)
	add_child(camera)
	camera.current = true
	var env = Environment.new()
	env.background_mode = Environment.BG_COLOR
	env.background_color = Color(0.1, 0.1, 0.2)
	var world_env = WorldEnvironment.new()
	world_env.environment = env
	add_child(world_env)
	return env

# The view with the Sedge side's sun (no shadows) and ambient light, for the lit rows.
func add_lit_view(distance):
	var sun = DirectionalLight.new()
	sun.rotation_degrees = Vector3(-50, 30, 0)
	add_child(sun)
	add_view(distance).ambient_light_color = Color(0.2, 0.2, 0.2)

func spawn_cubes():
	add_lit_view(16)
	var mesh = CubeMesh.new()
	mesh.size = Vector3(0.16, 0.16, 0.16)
	var material = SpatialMaterial.new()
	material.albedo_color = Color(0.9, 0.45, 0.2)
	mesh.material = material
	for i in CUBES:
		var m = MeshInstance.new()
		m.mesh = mesh
		m.translation = Vector3(float(i % 50) * 0.18 - 4.41, float(i / 50) * 0.18 - 8.91, 0)
		m.rotation_degrees = Vector3(30, 45, 0)
		add_child(m)

# --- a frame of 10,000 sprites (in the window)

func spawn_sprites():
	var image = Image.new()
	if image.load(ProjectSettings.globalize_path("res://../../../Data/Peers/Textures/Sprite.png")) != OK:
		printerr("PeerBench: the sprite's picture did not load")
	var texture = ImageTexture.new()
	# Filtered, without mipmaps: as the Sedge side's texture samples.
	texture.create_from_image(image, Texture.FLAG_FILTER)
	for i in SPRITES:
		var s = Sprite.new()
		s.texture = texture
		s.position = Vector2(float(i % 100) * 4.5 + 2.25, float(i / 100) * 8.0 + 4.0)
		add_child(s)

# --- 10,000 particles simulated on the CPU (in the window)

func spawn_particles():
	add_view(10)
	var p = CPUParticles.new()
	# 10,000 alive: 5,000 a second living 2 s, as the Sedge side's emission.
	p.amount = PARTICLES
	p.lifetime = PARTICLE_LIFETIME
	p.randomness = 0.0
	p.emission_shape = CPUParticles.EMISSION_SHAPE_SPHERE
	p.emission_sphere_radius = 0.5
	p.direction = Vector3(0, 0, 1)
	p.spread = 180.0
	p.initial_velocity = 1.0
	p.gravity = Vector3(0, 0, 0)
	p.local_coords = false
	var quad = QuadMesh.new()
	quad.size = Vector2(0.1, 0.1)
	var material = SpatialMaterial.new()
	# Unlit blended billboards facing the camera, as our particle shader draws.
	material.flags_unshaded = true
	material.flags_transparent = true
	material.params_billboard_mode = SpatialMaterial.BILLBOARD_PARTICLES
	material.vertex_color_use_as_albedo = true
	quad.material = material
	p.mesh = quad
	add_child(p)

# --- 100 skinned characters playing a looping clip (in the window)

# The character of character.json (written by ../character.py with the Sedge
# side's scene): one ArrayMesh with four bone weights a vertex, a Skin of its
# bind poses, and an Animation of bone rotations, shared by every character's
# Skeleton, MeshInstance and AnimationPlayer.
func spawn_skinned():
	add_lit_view(22)
	var file = File.new()
	if file.open("res://character.json", File.READ) != OK:
		printerr("PeerBench: character.json did not open")
		get_tree().quit(1)
		return
	var c = parse_json(file.get_as_text())
	file.close()
	var p = c["positions"]
	var n = c["normals"]
	var vertices = PoolVector3Array()
	var normals = PoolVector3Array()
	for i in range(0, p.size(), 3):
		vertices.append(Vector3(p[i], p[i + 1], p[i + 2]))
		normals.append(Vector3(n[i], n[i + 1], n[i + 2]))
	# Godot's space is right-handed, ours left-handed: the same triangles wound
	# the other way round face the camera in both.
	var t = c["indices"]
	var indices = PoolIntArray()
	for i in range(0, t.size(), 3):
		indices.append(int(t[i]))
		indices.append(int(t[i + 2]))
		indices.append(int(t[i + 1]))
	var bones_of_vertices = PoolIntArray()
	for b in c["bones_of_vertices"]:
		bones_of_vertices.append(int(b))
	var arrays = []
	arrays.resize(Mesh.ARRAY_MAX)
	arrays[Mesh.ARRAY_VERTEX] = vertices
	arrays[Mesh.ARRAY_NORMAL] = normals
	arrays[Mesh.ARRAY_BONES] = bones_of_vertices
	arrays[Mesh.ARRAY_WEIGHTS] = PoolRealArray(c["weights"])
	arrays[Mesh.ARRAY_INDEX] = indices
	var mesh = ArrayMesh.new()
	mesh.add_surface_from_arrays(Mesh.PRIMITIVE_TRIANGLES, arrays)
	var material = SpatialMaterial.new()
	material.albedo_color = Color(0.3, 0.6, 0.9)
	mesh.surface_set_material(0, material)
	var skin = Skin.new()
	for i in c["bones"].size():
		var r = c["bones"][i]["rest"]
		skin.add_bind(i, Transform(Basis(), -Vector3(r[0], r[1], r[2])))
	var animation = Animation.new()
	animation.length = c["clip_seconds"]
	animation.loop = true
	var axes = {"x": Vector3(1, 0, 0), "y": Vector3(0, 1, 0), "z": Vector3(0, 0, 1)}
	for track in c["tracks"]:
		var k = animation.add_track(Animation.TYPE_TRANSFORM)
		animation.track_set_path(k, "Skeleton:" + track["bone"])
		for key in track["keys"]:
			animation.transform_track_insert_key(k, key[0], Vector3(), Quat(axes[track["axis"]], deg2rad(key[1])), Vector3(1, 1, 1))
	var grid = c["grid"]
	var skeleton = null
	for i in CHARACTERS:
		var character = Spatial.new()
		character.translation = Vector3(grid["origin"][0] + float(i % int(grid["per_row"])) * grid["step_x"],
			grid["origin"][1] + float(i / int(grid["per_row"])) * grid["step_y"], grid["origin"][2])
		skeleton = Skeleton.new()
		skeleton.name = "Skeleton"
		for b in c["bones"]:
			var bone = skeleton.get_bone_count()
			skeleton.add_bone(b["name"])
			if b["parent"] >= 0:
				skeleton.set_bone_parent(bone, int(b["parent"]))
			skeleton.set_bone_rest(bone, Transform(Basis(), Vector3(b["local"][0], b["local"][1], b["local"][2])))
		character.add_child(skeleton)
		var body = MeshInstance.new()
		body.mesh = mesh
		body.skin = skin
		skeleton.add_child(body)
		var player = AnimationPlayer.new()
		character.add_child(player)
		player.add_animation("swing", animation)
		player.play("swing")
		add_child(character)
	note("%d characters of %d vertices and %d bones" % [CHARACTERS, vertices.size(), skeleton.get_bone_count()])

# --- 500 buttons whose texts change every frame (in the window)

func spawn_controls():
	for i in CONTROLS:
		var b = Button.new()
		# A 20 x 25 grid of 20 x 28 buttons over the window, as the Sedge side's.
		b.rect_position = Vector2(float(i % 20) * 22.5 + 1.25, float(i / 20) * 32.0 + 2.0)
		b.rect_size = Vector2(20, 28)
		b.text = "0"
		add_child(b)
		controls.append(b)

# Every button a new text of two digits.
func change_texts():
	ticks += 1
	for i in controls.size():
		controls[i].text = str((ticks + i) % 100)

# --- the measures

func now_seconds():
	return OS.get_ticks_usec() / 1000000.0

func _process(_delta):
	if workload == "ui":
		change_texts()
	if measure == "update":
		frames += 1
		if frames == 60:
			started = OS.get_ticks_usec()
		elif frames == 60 + UPDATE_FRAMES:
			report((OS.get_ticks_usec() - started) / 1000.0 / UPDATE_FRAMES)
	elif measure == "frames":
		if started == 0:
			started = OS.get_ticks_usec()
			return
		var t = OS.get_ticks_usec()
		if not counting:
			if (t - started) / 1000000.0 >= WARMUP_SECONDS:
				counting = true
				started = t
				frames = 0
			return
		frames += 1
		# The previous frame's 3D and 2D draws, as the Sedge side's device statistics.
		draw_calls += Performance.get_monitor(Performance.RENDER_DRAW_CALLS_IN_FRAME)
		draw_calls += Performance.get_monitor(Performance.RENDER_2D_DRAW_CALLS_IN_FRAME)
		var elapsed = (t - started) / 1000000.0
		if elapsed >= measured_seconds:
			note("%.1f draw calls a frame, depth pre-pass %s" % [float(draw_calls) / frames,
				ProjectSettings.get_setting("rendering/quality/depth_prepass/enable")])
			note("window %d x %d" % [get_viewport().size.x, get_viewport().size.y])
			if workload == "empty-frame":
				report(elapsed * 1000000.0 / frames)
			else:
				report(frames / elapsed)

func _physics_process(_delta):
	if measure == "steps":
		steps += 1
		if steps == 1:
			started = OS.get_ticks_usec()
		elif steps == STEPS + 1:
			var t = OS.get_ticks_usec()
			var low = 1e9
			var sleeping = 0
			for b in bodies:
				if b.sleeping:
					sleeping += 1
				var y = b.translation.y if workload == "physics3d" else -b.position.y / PIXELS_2D
				low = min(low, y)
			# In metres, as the Sedge side's note.
			note("%d of %d bodies asleep, lowest body at %f" % [sleeping, bodies.size(), low])
			report((t - started) / 1000.0)
	elif measure == "rays":
		steps += 1
		if steps == 3:
			cast_rays()
