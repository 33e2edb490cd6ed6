"""An index is neither pickled nor copied: every way of asking raises TypeError, and the process
(with the index in it) goes on. Each case runs in a child interpreter, so that one that aborts
shows as a failure instead of taking the test run down."""
import subprocess
import sys

import pytest

CASES = [
    "pickle.dumps(index)",
    "pickle.dumps(index, protocol=0)",
    "pickle.dumps(index, protocol=1)",
    "pickle.dumps(index, protocol=2)",
    "pickle.dumps(index, protocol=pickle.HIGHEST_PROTOCOL)",
    "index.__reduce__()",
    "index.__reduce_ex__(0)",
    "index.__reduce_ex__(1)",
    "copy.copy(index)",
    "copy.deepcopy(index)",
]

PROGRAM = """
import copy, pickle, sys
import tarvo
index = tarvo.Tarvo(False, 1)
try:
    {call}
except TypeError:
    print("TypeError")
    sys.exit(0)
print("no error")
sys.exit(1)
"""


@pytest.mark.parametrize("call", CASES)
def test_pickling_or_copying_an_index_raises_type_error(call):
    done = subprocess.run([sys.executable, "-c", PROGRAM.format(call=call)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, (done.returncode, done.stdout[-500:], done.stderr[-500:])
    assert done.stdout.strip().endswith("TypeError")
