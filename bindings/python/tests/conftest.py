import os
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import zxd25  # noqa: E402

TESTS = os.path.join(os.path.dirname(__file__), "..", "..", "tests")


class Switches:
    """Files the simulated bus watches: the extra reader is plugged in while
    reader.on exists, its card lies on it while card.on exists."""

    def __init__(self, folder: str) -> None:
        self.folder = folder

    def _set(self, name: str, on: bool) -> None:
        path = os.path.join(self.folder, name)
        if on:
            open(path, "w").close()
        elif os.path.exists(path):
            os.remove(path)

    def plug(self, on: bool = True) -> None:
        self._set("reader.on", on)

    def lay_card(self, on: bool = True) -> None:
        self._set("card.on", on)


@pytest.fixture(scope="session")
def switches():
    folder = tempfile.mkdtemp(prefix="zxd25-py-")
    yield Switches(folder)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session", autouse=True)
def library(switches) -> None:
    # The demo bus with an extra reader in front that the tests plug in and
    # out; the driver reads the scenario at its first call, after this.
    scenario = os.path.join(switches.folder, "bus.scn")
    with open(scenario, "w") as out:
        for name in (os.path.join(TESTS, "plugged.scn"), os.environ["ZXSIM_SCENARIO"]):
            out.write(open(name).read().replace("@DIR@", switches.folder))
    os.environ["ZXSIM_SCENARIO"] = scenario
    zxd25.load(os.environ["ZXD25_LIBRARY"])


@pytest.fixture
def plugged(switches):
    """The extra reader plugged in (reader 0 now), no card on it."""
    switches.plug()
    yield switches
    switches.lay_card(False)
    switches.plug(False)
