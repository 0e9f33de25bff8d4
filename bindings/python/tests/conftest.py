import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import zxd25  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def library() -> None:
    # The build's libzxd25.so; the simulated libftd2xx.so and its scenario
    # come from the environment the test runner sets.
    zxd25.load(os.environ["ZXD25_LIBRARY"])
