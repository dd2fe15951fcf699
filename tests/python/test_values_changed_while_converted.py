"""Python code that a conversion runs (a finalizer, a collector callback, an element's own methods,
a signal handler) may find what is being converted, through the collector too, and change it: no
call crashes, and what is stored or made is the value as it was at one moment.

Each case runs in a child interpreter, where a crash is a failed test rather than a lost run; the
child prints OK, or what went wrong."""

import os
import subprocess
import sys
import textwrap

import pytest

import vok_dsl
from poll_gaps import SANITIZED

MODULE_DIR = os.path.dirname(vok_dsl.__file__)

# Beyond 262,144 elements a list's copy is made in pieces with polls between them, and checked
# against the list once whole.
LIST_SIZES = (4_098, 100_000, 300_000 if SANITIZED else 1_000_000)
DICT_SIZES = (1_000, 40_000, 200_000)

# The child's common part. `finders()` lists every list the collector can reach that is not
# the test's own (`mine`), as code that looks for the module's lists would find them.
PRELUDE = r"""
import collections.abc, gc, signal, sys, vok_dsl
mine = []
def finders():
    return [o for o in gc.get_objects()
            if type(o) is list and all(o is not m for m in mine) and o is not mine]
def change(o, how):
    if how == "clear": o.clear()
    elif how == "shorten": del o[1:]
    elif how == "extend": o.extend(range(10))
    elif how == "insert": o.insert(0, "x")
    elif how == "reverse": o.reverse()
    elif how == "keep-and-clear": mine.append(o); o.clear()
def store(value):
    e = vok_dsl.Entity("E")
    e.set_attribute("v", value)
    return e.get_attribute("v")
def stored_under_signals(value, handler, wrong):
    # Stores `value` five times while `handler` runs every fifth of a millisecond; prints what
    # wrong(stored) says of the first it finds wrong, else OK.
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.0002, 0.0002)
    try:
        for _ in range(5):
            said = wrong(store(value))
            if said:
                print("WRONG", said)
                break
        else:
            print("OK")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
"""

# A list whose elements' finalizers run as the conversion lets go of them (the caller's list is
# emptied by the first element's conversion), each changing every list it finds of the
# conversion's length.
LIST_FINALIZERS = PRELUDE + r"""
how, n, call = sys.argv[1], int(sys.argv[2]), sys.argv[3]
done = []
class Dying(int):
    def __del__(self):
        if len(done) > 3: return
        done.append(1)
        for o in finders() + [r for r in gc.get_referrers(self) if type(r) is list]:
            if len(o) >= n - 1 and o is not value: change(o, how)
value = []
class EmptiesTheList(collections.abc.Mapping):
    def __getitem__(self, k): return 1
    def __len__(self): return 1
    def __iter__(self):
        value.clear()
        return iter(["a"])
class EmptiesTheListToo:
    def __index__(self):
        value.clear()
        return 0
mine.append(value)
if call == "set":
    value.append(EmptiesTheList())
    value.extend(Dying(i) for i in range(1, n))
    got = store(value)
    want = [{"a": 1}] + list(range(1, n))
else:
    value.append(EmptiesTheListToo())
    value.extend(Dying(i) for i in range(1, n))
    got = vok_dsl.Expression.literal(value)
    want = vok_dsl.Expression.literal(list(range(n)))
print("OK" if got == want else f"WRONG {str(got)[:80]}")
"""


@pytest.mark.parametrize("call", ["set", "literal"])
@pytest.mark.parametrize("how", ["clear", "shorten", "extend", "insert", "reverse",
                                 "keep-and-clear"])
def test_a_lists_copy_changed_by_finalizers(call, how):
    for n in LIST_SIZES:
        assert run_child(LIST_FINALIZERS, how, n, call) == "OK", n


# A dict with a value whose conversion (a Mapping's iteration; its __index__, for a literal)
# changes every list it finds that looks like one holding the dict's entries, or the dict itself
# (`dict` mode): what is stored is the dict before the change or after it.
DICT_HOOK = PRELUDE + r"""
how, n, call = sys.argv[1], int(sys.argv[2]), sys.argv[3]
done = []
value = {}
mine.append(value)
def hook():
    if not done:
        done.append(1)
        if how == "dict":
            del value["k0000000"]
            value["kzzz"] = 5
        else:
            for o in finders():
                if len(o) >= 4 and isinstance(o[0], str): change(o, how)
class Hook(collections.abc.Mapping):
    def __getitem__(self, k): return 1
    def __len__(self): return 1
    def __iter__(self):
        hook()
        return iter(["a"])
    def __index__(self):
        hook()
        return 7
for i in range(n):
    value[f"k{i:07d}"] = Hook() if i == 5 else i
shown = {"a": 1} if call == "set" else 7
before = {k: (shown if isinstance(v, Hook) else v) for k, v in value.items()}
if call == "set":
    got = store(value)
else:
    got = vok_dsl.Expression.literal(value)
after = {k: (shown if isinstance(v, Hook) else v) for k, v in value.items()}
expected = (before, after) if call == "set" else tuple(
    vok_dsl.Expression.literal(d) for d in (before, after))
print("OK" if got in expected else f"WRONG {len(got)} entries")
"""


@pytest.mark.parametrize("call", ["set", "literal"])
@pytest.mark.parametrize("how", ["clear", "shorten", "extend", "dict"])
def test_a_dict_changed_by_its_own_values(call, how):
    for n in DICT_SIZES:
        assert run_child(DICT_HOOK, how, n, call) == "OK", n


# The containers read through a list that a call into Python made for them: list() of a sequence
# whose elements are made as it is read (so that only that list holds them, and their finalizers
# run as the conversion lets go of them), and a mapping's items() when the list is one the
# mapping keeps, which the conversion of its first value empties.
OTHER_CONTAINERS = PRELUDE + r"""
kind, n = sys.argv[1], int(sys.argv[2])
done = []
class Dying(int):
    def __del__(self):
        if done: return
        done.append(1)
        for o in finders():
            if len(o) >= n - 1: o.clear()
class Made:
    def __len__(self): return n
    def __getitem__(self, i):
        if i >= n: raise IndexError(i)
        return Dying(i)
class Items(collections.abc.Mapping):
    def __init__(self, items): self._items = items
    def __getitem__(self, k): return dict(self._items)[k]
    def __len__(self): return len(self._items)
    def __iter__(self): return (k for k, _ in self._items)
    def items(self): return self._items
class EmptiesTheItems(collections.abc.Mapping):
    def __getitem__(self, k): return 1
    def __len__(self): return 1
    def __iter__(self):
        value._items.clear()
        return iter(["a"])
if kind == "sequence":
    value, want = Made(), list(range(n))
    mine.append(want)
else:
    value = Items([("a", EmptiesTheItems())] + [(f"k{i:07d}", Dying(i)) for i in range(n)])
    want = {"a": {"a": 1}, **{f"k{i:07d}": i for i in range(n)}}
got = store(value)
print("OK" if got == want else f"WRONG {len(got)}")
"""


@pytest.mark.parametrize("kind", ["sequence", "mapping items"])
def test_other_containers_changed_while_converted(kind):
    for n in (4_098, 100_000):
        assert run_child(OTHER_CONTAINERS, kind, n) == "OK", n


# A signal handler that grows the list or dict being converted every fifth of a millisecond: what
# is stored is the value at one of the moments between two changes, each of which, the handler
# only adding at the end, is the start of the value as it ends up.
SIGNALS = PRELUDE + r"""
kind, n = sys.argv[1], int(sys.argv[2])
added = []
if kind == "list":
    value = list(range(n))
elif kind == "texts":
    value = [f"{i:040d}" for i in range(n)]
else:
    value = {f"k{i:07d}": i for i in range(n)}
def grow(signum, frame):
    k = len(added)
    added.append(k)
    if kind != "dict":
        value.append(-k)
    else:
        value[f"z{k:07d}"] = -k
def wrong(got):
    if kind != "dict":
        ok = len(got) >= n and got == value[:len(got)]
    else:
        ok = len(got) >= n and got == dict(list(value.items())[:len(got)])
    return None if ok else len(got)
stored_under_signals(value, grow, wrong)
"""


# Texts: a list whose elements, a few megabytes of them, are converted from its copy while signal
# handlers keep growing the list.
@pytest.mark.parametrize("kind", ["list", "texts", "dict"])
def test_a_container_grown_by_a_signal_handler(kind):
    assert run_child(SIGNALS, kind, {"list": 300_000, "texts": 200_000, "dict": 100_000}[kind]) == "OK"


# Lists one inside the other, and an element that runs Python code (a Mapping's iteration; its
# __index__, for a literal) and empties and refills them both: what is stored is each list as it
# was when the conversion reached it, before the change. With an int subclass first, too.
NESTED_IN_PLACE = PRELUDE + r"""
call, lead = sys.argv[1], sys.argv[2]
class Int(int): pass
done = []
class Hook(collections.abc.Mapping):
    def __getitem__(self, k): return 1
    def __len__(self): return 1
    def __iter__(self):
        change()
        return iter(["a"])
    def __index__(self):
        change()
        return 7
def change():
    if not done:
        done.append(1)
        inner[:] = ["x"] * 5
        outer[:] = [None] * 3
inner = [0, 1, Hook(), 3, 4]
outer = [[10, 11], inner, 12, 13]
shown = {"a": 1} if call == "set" else 7
want = [[10, 11], [0, 1, shown, 3, 4], 12, 13]
if lead == "int subclass":
    outer.insert(0, Int(5))
    want.insert(0, 5)
if call == "set":
    got = store(outer)
else:
    got = vok_dsl.Expression.literal(outer)
    want = vok_dsl.Expression.literal(want)
print("OK" if got == want and done else f"WRONG {got}")
"""


@pytest.mark.parametrize("call", ["set", "literal"])
@pytest.mark.parametrize("lead", ["none", "int subclass"])
def test_lists_read_in_place_changed_by_an_element(call, lead):
    assert run_child(NESTED_IN_PLACE, call, lead) == "OK"


# A signal handler that writes a counter into the first and the last item of a buffer being read
# every fifth of a millisecond, with the signal blocked meanwhile (CPython may otherwise run it
# again inside itself): what is stored was read at one moment, its ends alike.
BUFFER_SIGNALS = PRELUDE + r"""
import array
kind, n = sys.argv[1], int(sys.argv[2])
if kind == "bytearray":
    value = bytearray(n)
elif kind == "array":
    value = array.array("H", bytes(2 * n))
else:
    value = memoryview(bytearray(2 * n))[::2]
writes = []
def write(signum, frame):
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    writes.append(1)
    value[0] = value[-1] = len(writes) % 200
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGALRM})
def wrong(got):
    if len(got) != n or got[0] != got[-1] or any(got[1:-1]):
        return f"{len(got)} {got[0]} {got[-1]}"
stored_under_signals(value, write, wrong)
"""


@pytest.mark.parametrize("kind", ["bytearray", "array", "strided memoryview"])
def test_a_buffer_written_by_a_signal_handler(kind):
    assert run_child(BUFFER_SIGNALS, kind, 2_000_000) == "OK"


def run_child(script, *arguments):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [MODULE_DIR, os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script),
                           *map(str, arguments)], env=env, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    return done.stdout.strip()
