-- The game's start-up script: runs once when the scripts load.
Glimmerfen = {
    title = "Glimmerfen",
    started = true,
}
