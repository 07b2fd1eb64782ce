-- The demo's shared state: what the start scene hands to the yard, and the name of the save.
Demo = {
    SAVE = "demo-save",
    -- Set by the start scene when the player chose "Continue": the yard reads the save back.
    continueRun = false,
}
