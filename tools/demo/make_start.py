#!/usr/bin/env python3
"""Makes the assets of the demo's "start" screen; the outputs are committed under game/.

  game/images/start-sky.png      the sky around the start screen as a 512 x 256 panorama: longitude
                                 across, the horizon at the bottom row and straight up at the top,
                                 a dusk gradient with fractal clouds (ImageMagick, fixed -seed)
  game/images/start-spark.png    the fountain's droplet: a 32 x 32 soft round spot, white in the
                                 middle fading to transparent (ImageMagick)
  game/Music/start-theme.m4a     the start screen's music: a short tune of sine notes made by sox,
                                 encoded as AAC by ffmpeg (mono, 22050 Hz, 32 kbit/s)
  game/fonts/DejaVuSans.ttf      DejaVu Sans from fonts-dejavu-core, with its licence beside it
  game/fonts/DejaVuSans-LICENSE  (the package's copyright file)

Run from the repository root: python3 tools/demo/make_start.py
Needs imagemagick, sox, ffmpeg and fonts-dejavu-core.
"""
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME = os.path.join(ROOT, "game")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_LICENCE = "/usr/share/doc/fonts-dejavu-core/copyright"

# The tune: (note frequency in Hz, beats); a beat lasts 0.25 s. 0 is a rest.
TUNE = [
    (392.00, 2), (523.25, 2), (659.25, 2), (587.33, 1), (523.25, 1),
    (587.33, 2), (493.88, 2), (392.00, 4),
    (440.00, 2), (523.25, 2), (698.46, 2), (659.25, 1), (587.33, 1),
    (523.25, 4), (0, 4),
]
BEAT = 0.25
RATE = "22050"


def image(name, kind, *arguments):
    out = os.path.join(GAME, "images", name + ".png")
    subprocess.run(["convert", *arguments, "-strip", kind + ":" + out], check=True)


def sky():
    # Row 0 (top) looks straight up, the last row lies on the horizon.
    image("start-sky", "PNG24", "-size", "512x256", "gradient:#1b2a5c-#e79a63",
          "(", "-size", "512x256", "-seed", "12", "plasma:fractal", "-colorspace", "Gray",
          "-blur", "0x3", "-level", "45%,90%", ")",
          "-compose", "Screen", "-composite")


def spark():
    image("start-spark", "PNG32", "-size", "32x32", "radial-gradient:white-black",
          "(", "+clone", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
          "-fill", "#dff4ff", "-colorize", "100%")


def theme(scratch):
    notes = []
    for i, (frequency, beats) in enumerate(TUNE):
        length = beats * BEAT
        note = os.path.join(scratch, "note%02d.wav" % i)
        if frequency == 0:
            command = ["sox", "-R", "-n", "-r", RATE, "-c", "1", note, "trim", "0", "%.3f" % length]
        else:
            command = ["sox", "-R", "-n", "-r", RATE, "-c", "1", note, "synth", "%.3f" % length,
                       "sine", "%.2f" % frequency, "sine", "%.2f" % (frequency * 2), "remix", "-",
                       "fade", "q", "0.01", "%.3f" % length, "%.3f" % (length * 0.7), "vol", "0.35"]
        subprocess.run(command, check=True)
        notes.append(note)
    tune = os.path.join(scratch, "tune.wav")
    subprocess.run(["sox", "-R", *notes, tune], check=True)
    os.makedirs(os.path.join(GAME, "Music"), exist_ok=True)
    out = os.path.join(GAME, "Music", "start-theme.m4a")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", tune, "-map_metadata", "-1", "-c:a", "aac",
                    "-b:a", "32k", "-ac", "1", "-ar", RATE, "-fflags", "+bitexact", "-flags:a", "+bitexact",
                    out], check=True)


def font():
    os.makedirs(os.path.join(GAME, "fonts"), exist_ok=True)
    shutil.copyfile(FONT, os.path.join(GAME, "fonts", "DejaVuSans.ttf"))
    shutil.copyfile(FONT_LICENCE, os.path.join(GAME, "fonts", "DejaVuSans-LICENSE"))


def main():
    os.makedirs(os.path.join(GAME, "images"), exist_ok=True)
    sky()
    spark()
    with tempfile.TemporaryDirectory() as scratch:
        theme(scratch)
    font()


if __name__ == "__main__":
    main()
