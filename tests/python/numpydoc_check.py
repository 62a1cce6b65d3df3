"""numpydoc's validator on the package, its every public function and class: any finding
fails, but for the checks excluded below, each with its reason.

usage: numpydoc_check.py   (with the package importable; not run, 77, without numpydoc)"""
import sys

import stirling

try:
    from numpydoc.validate import validate
except ImportError:
    print("numpydoc is not installed (Debian: python3-numpydoc)")
    sys.exit(77)

# The named results document their fields as Attributes, as SciPy documents its result
# objects; the validator asks for them again under Parameters, as for a class's constructor.
EXCLUDED = {"stirling.StudyResult": {"PR01"}, "stirling.Table": {"PR01"}}


def main():
    findings = []
    for name in ["stirling"] + [f"stirling.{public}" for public in stirling.__all__]:
        for code, message in validate(name)["errors"]:
            if code not in EXCLUDED.get(name, set()):
                findings.append(f"{name}: {code} {message}")
    print("\n".join(findings) or f"numpydoc: {len(stirling.__all__) + 1} docstrings valid")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
