"""The status codes that the package copies from the C header must agree
with the header as installed."""

import os
import re

import pytest

from geoidcalc import _native


def test_status_codes_agree_with_the_c_header():
    prefix = os.environ.get("GEOIDCALC_PREFIX")
    header = os.path.join(prefix or "", "include", "geoidcalc", "geoidcalc.h")
    if not prefix or not os.path.exists(header):
        pytest.skip("the installed C header is needed (set GEOIDCALC_PREFIX)")
    with open(header) as f:
        codes = dict(re.findall(r"\bGEOIDCALC_(\w+)\s*=\s*(\d+)", f.read()))
    assert codes, "no status codes found in the header"
    missing = []
    for name, value in codes.items():
        if name == "OPEN_NO_PATH":  # a NULL path cannot come from Python
            continue
        if not hasattr(_native, name):
            missing.append(name)
            continue
        assert getattr(_native, name) == int(value), name
    assert not missing, f"codes of the header that the package lacks: {missing}"
