"""A private home where speech-dispatcher speaks into a file: its configuration takes a module
that only writes down what it is given (there is no sound device here), and ALSA's default
device is a null one. Shared by the tests that read what was spoken."""

import os

SPEECHD_CONF = """AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
AudioOutputMethod "alsa"
"""
CAPTURE_CONF = """GenericExecuteSynth "{delay}printf '%s\\\\n' \\'$DATA\\' >> {said}"
AddVoice "en" "MALE1" "capture"
AddVoice "de" "MALE1" "capture"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "de" "de" "utf-8"
"""


class CaptureHome:
    """Under `root`: home/ with the configuration, run/ as the runtime folder, and said.txt,
    where each utterance lands as a line (`delay` seconds after it was given, where set), and
    any `more` folders made beside them."""

    def __init__(self, root, delay=0, more=()):
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(root, "run")
        modules = os.path.join(self.config, "speech-dispatcher", "modules")
        for d in (modules, self.runtime, *more):
            os.makedirs(d, mode=0o700)
        self.said = os.path.join(root, "said.txt")
        with open(os.path.join(self.config, "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        with open(os.path.join(modules, "capture.conf"), "w") as f:
            f.write(CAPTURE_CONF.format(delay=f"sleep {delay}; " if delay else "",
                                        said=self.said))
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")

    def environment(self):
        """The variables that point a program at this home."""
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config,
                "XDG_RUNTIME_DIR": self.runtime}
