"""Runs cut short: an interrupt, an output that fails, a limit. However the run ends, its outcome must be one
the model allows: a rewrite that took its first k sights whole and began no other, for some k, and told
every change; the signal's landing picks an outcome, never the verdict.
"""

import copy
import fcntl
import json
import os
import random
import resource
import selectors
import shlex
import signal
import subprocess
import tempfile
import time

import differential
import glyphwright_model as model

PIPE_DEFAULT = 65536  # what a Linux pipe takes in before its writer waits
PIPE_SMALL = 4096
DELAYS = [0, 0.0005, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.3]
ENDINGS = ["after", "after", "held", "held", "second", "ignored", "reader", "reader", "reader", "full"]


# --- running one cut short ------------------------------------------------------------------------------

class Outcome:
    def __init__(self, how, signum=None, second=False):
        self.how = how  # "interrupt", "ignored", "reader" (a pipe whose reader closes) or "full" (/dev/full)
        self.signum, self.second = signum, second
        self.code, self.out, self.err = None, b"", b""
        self.whole = True  # out holds all the program wrote (else what the reader kept)
        self.capacity = 0  # what the pipe could take in unread
        self.keep = 0


def launch(program, argv, cwd, stdout, stderr, slice_size=None, ignored=None, limits=()):
    env = dict(program.env)
    if slice_size is not None:
        env["GLYPHWRIGHT_SLICE_SIZE"] = str(slice_size)

    def preexec():
        # As a terminal leaves them, however this test was started (a shell's background job ignores SIGINT);
        # one ignored, as nohup does.
        for signum in model.INTERRUPTS:
            signal.signal(signum, signal.SIG_IGN if signum == ignored else signal.SIG_DFL)
        for which, value in limits:
            resource.setrlimit(which, (value, value))
    return subprocess.Popen(program.command(argv), cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=stderr, env=env, preexec_fn=preexec)


def read_up_to(descriptor, count, deadline):
    """count bytes (None: all), fewer only where the stream ends."""
    got = bytearray()
    with selectors.DefaultSelector() as selector:
        selector.register(descriptor, selectors.EVENT_READ)
        while count is None or len(got) < count:
            if not selector.select(max(0.0, deadline - time.monotonic())):
                raise TimeoutError("the run did not end")
            piece = os.read(descriptor, 1 << 20 if count is None else min(1 << 20, count - len(got)))
            if not piece:
                break
            got += piece
    return bytes(got)


def small_pipe(size):
    reader, writer = os.pipe()
    if size:
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, size)
    return reader, writer, fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)


def finish(running, outcome, err_file):
    try:
        running.wait(timeout=differential.RUN_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        running.kill()
        running.wait()
        outcome.code = "timeout"
    else:
        outcome.code = running.returncode
    err_file.seek(0)
    outcome.err = err_file.read()
    return outcome


def interrupt(program, argv, cwd, signum, landing, second=None, ignored=None, slice_size=None, pipe_size=None):
    """landing ("after", seconds): stdout a file, the signal after that long; ("held", n): stdout a pipe read
    n bytes before the signal and to its end after, so that the run cannot have ended before the signal.
    second: seconds from the first signal to another (None: none)."""
    outcome = Outcome("ignored" if ignored else "interrupt", signum, second is not None)
    deadline = time.monotonic() + differential.RUN_TIMEOUT_SECONDS
    with tempfile.TemporaryFile() as err_file, tempfile.TemporaryFile() as out_file:
        if landing[0] == "after":
            running = launch(program, argv, cwd, out_file, err_file, slice_size, ignored)
            time.sleep(landing[1])
            signal_twice(running, signum, second)
            finish(running, outcome, err_file)
            out_file.seek(0)
            outcome.out = out_file.read()
            return outcome
        reader, writer, outcome.capacity = small_pipe(pipe_size)
        running = launch(program, argv, cwd, writer, err_file, slice_size, ignored)
        os.close(writer)
        try:
            outcome.out = read_up_to(reader, landing[1], deadline)
            outcome.capacity = pipe_capacity(reader, outcome.capacity)
            signal_twice(running, signum, second)
            outcome.out += read_up_to(reader, None, deadline)
        except TimeoutError:
            pass  # told by the exit status
        finally:
            os.close(reader)
        return finish(running, outcome, err_file)


def signal_twice(running, signum, second):
    running.send_signal(signum)  # not once the run has ended and been waited for
    if second is not None:
        time.sleep(second)
        running.send_signal(signum)


def cut_reader(program, argv, cwd, keep, pipe_size=None, slice_size=None):
    """stdout a pipe whose reader keeps the first `keep` bytes it reads and closes (before the start, for 0)."""
    outcome = Outcome("reader")
    outcome.keep = keep
    deadline = time.monotonic() + differential.RUN_TIMEOUT_SECONDS
    reader, writer, outcome.capacity = small_pipe(pipe_size)
    if keep == 0:
        os.close(reader)
    with tempfile.TemporaryFile() as err_file:
        running = launch(program, argv, cwd, writer, err_file, slice_size)
        os.close(writer)
        if keep:
            try:
                outcome.out = read_up_to(reader, keep, deadline)
                outcome.capacity = pipe_capacity(reader, outcome.capacity)
            except TimeoutError:
                pass
            finally:
                os.close(reader)
        outcome.whole = len(outcome.out) < keep  # it met the end before it closed
        return finish(running, outcome, err_file)


def full_device(program, argv, cwd, slice_size=None):
    outcome = Outcome("full")
    outcome.whole = False
    with tempfile.TemporaryFile() as err_file, open("/dev/full", "wb") as full:
        return finish(launch(program, argv, cwd, full, err_file, slice_size), outcome, err_file)


# --- judging an outcome ------------------------------------------------------------------------------------

class Case:
    """A command line, the files before it, and what the model says of the whole run."""

    def __init__(self, program, argv, root, cwd=None, undo_log=None):
        self.program, self.argv, self.root, self.cwd, self.undo_log = program, argv, root, cwd or root, undo_log
        if undo_log and os.path.exists(os.path.join(self.cwd, undo_log)):
            os.unlink(os.path.join(self.cwd, undo_log))
        self.before = differential.snapshot(root)
        self.expected = model.run(argv, self.cwd, windows=program.wine)
        self.rewrite = argv[0] == b"rewrite"


def least_output(expected):
    """The fewest bytes the whole run's stdout can take: JSON written without spaces, UTF-8 unescaped."""
    if expected.json is None:
        return len(expected.stdout)
    return sum(len(json.dumps(o, separators=(",", ":"), ensure_ascii=False).encode()) + 1 for o in expected.json)


def failed_output_status(case):
    """rewrite's exit status for a failed output, or scan's as grep's (trouble)."""
    return model.EXIT_FAILED if case.rewrite else model.EXIT_SCAN_TROUBLE


def pipe_capacity(reader, before):
    """What the pipe can hold once the companion has asked for its own buffer (1 MiB, as the README says)."""
    try:
        return max(before, fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ))
    except OSError:
        return before


def must_fail(case, outcome):
    """Whether the output must have failed: more rows than the reader kept and the pipe could hold."""
    if outcome.how == "full":
        return least_output(case.expected) > 0
    return not outcome.whole and least_output(case.expected) > outcome.keep + outcome.capacity


def prefixes_by_bytes(case):
    """Every k whose cut-short run leaves each file as it stands now; else the nearest miss, told."""
    expected = case.expected
    original = {identity: data for identity, data in case.before.values()}
    actual = {identity: data for identity, data in differential.snapshot(case.root).values()}
    wrong = {identity for identity in original if actual.get(identity) != original[identity]}
    current = dict(original)
    valid, nearest = [], (len(wrong) + 1, 0, set(wrong), dict(current))
    for k in range(len(expected.steps) + 1):
        if k:
            step = expected.steps[k - 1]
            if step.identity is not None:
                current[step.identity] = step.after
                (wrong.discard if step.after == actual.get(step.identity) else wrong.add)(step.identity)
        if not wrong:
            valid.append(k)
        elif len(wrong) < nearest[0]:
            nearest = (len(wrong), k, set(wrong), dict(current))
    if valid:
        return valid, None
    _, k, missed, want = nearest
    identity = sorted(missed)[0]
    path = next(p for p, (i, _) in case.before.items() if i == identity)
    got = actual.get(identity)
    detail = "gone" if got is None else differential.byte_difference(path, want[identity], got)
    return [], ("no run of the first k sights leaves these bytes (nearest: k=%d of %d, %d files differ; %s)"
                % (k, len(expected.steps), len(missed), detail))


def stderr_lines(err):
    return err[:-1].split(b"\n") if err.endswith(b"\n") else err.split(b"\n") if err else []


def failure_lines(case, lines):
    """The lines that are not a failure of one of the model's failed sights."""
    heads = [b"glyphwright-cli: " + model.escape_path(p, case.program.wine) + b": " for p in case.expected.failures]
    return [line for line in lines if not any(line.startswith(head) for head in heads)]


def delivered_units(case, out):
    """What reached the reader: bytes of rows, or with --json whole lines and whether part of the next came."""
    if case.expected.json is None:
        return len(out), False
    return out.count(b"\n"), not out.endswith(b"\n") and out != b""


def json_prefix_problem(want, out):
    """None when the whole lines of out are the first objects of want."""
    whole = out[:out.rfind(b"\n") + 1]
    try:
        got = model.read_json_lines(whole)
    except ValueError as error:
        return "stdout is not JSON Lines: %s: %r" % (error, whole[-300:])
    want = model.strict_objects(want)
    if got != want[:len(got)]:
        at = next((i for i, (w, g) in enumerate(zip(want, got)) if w != g), len(want))
        return "stdout JSON line %d: expected %r, got %r" % (at + 1, want[at] if at < len(want) else None,
                                                             got[at])
    return None


def judge(case, outcome):
    """Every way the outcome breaks the endings a run may have; empty when it is one of them."""
    problems = []
    if outcome.code == "timeout":
        return ["the run did not end within %d s" % differential.RUN_TIMEOUT_SECONDS]
    ks, miss = prefixes_by_bytes(case)
    signalled = outcome.how == "interrupt"
    killed = signalled and outcome.code == -outcome.signum
    if killed and outcome.second:
        pass  # a second interrupt ends the process at once: only the undo log answers for it
    elif killed:
        # Before the program could take the signal: nothing may have been done.
        if outcome.out or outcome.err or 0 not in ks:
            problems.append("ended by %s itself after it had begun (stdout %d bytes, stderr %r)%s" % (
                model.INTERRUPTS[outcome.signum].decode(), len(outcome.out), outcome.err[-300:],
                "; " + miss if miss else ""))
    elif outcome.code == (model.EXIT_DONE if case.rewrite else case.expected.exit_code) or outcome.how == "ignored":
        problems += whole_run(case, outcome)
    elif signalled and outcome.code == model.interrupted_status(outcome.signum):
        problems += cut_short(case, outcome, ks, miss)
    elif outcome.how in ("reader", "full") and (outcome.code == failed_output_status(case) or (
            not case.rewrite and outcome.how == "reader" and outcome.code == -signal.SIGPIPE)):
        problems += cut_short(case, outcome, ks, miss)
    else:
        allowed = {"interrupt": "%d, 0 or death by the signal before any work" % (
            model.interrupted_status(outcome.signum or 0)), "reader": "1" if case.rewrite else "2 or SIGPIPE",
            "full": "1" if case.rewrite else "2"}.get(outcome.how)
        problems.append("exit status %s, expected %s; stderr %r" % (outcome.code, allowed, outcome.err[-400:]))
    if case.undo_log:
        problems += undone(case)
    return problems


def whole_run(case, outcome):
    """The run was not cut short: what the model says of the whole run, where the reader saw it all."""
    if outcome.how in ("reader", "full") and must_fail(case, outcome):
        return ["exit status 0 though the output cannot have taken every row: stderr %r" % outcome.err[-300:]]
    expected = case.expected
    told = [line for line in stderr_lines(outcome.err) if line in [model.interrupted_line(s) for s in model.INTERRUPTS]]
    problems = ["a whole run (exit %s) says %r" % (outcome.code, told[0])] if told else []
    if outcome.whole:
        return problems + differential.compare_outcome(case.program, expected, case.before, case.root,
                                                       outcome.code, outcome.out, outcome.err, cwd=case.cwd)
    # The reader closed after the run had written everything into the pipe: no failure to see. The rest is
    # as the whole run's, its stdout a start of it.
    stand_in = expected.stdout if expected.json is None else b"".join(
        json.dumps(o).encode() + b"\n" for o in expected.json)
    problems += differential.compare_outcome(case.program, expected, case.before, case.root, outcome.code,
                                             stand_in, outcome.err, cwd=case.cwd)
    if expected.json is None and not expected.stdout.startswith(outcome.out):
        problems.append(differential.first_difference("stdout", expected.stdout[:len(outcome.out)], outcome.out))
    if expected.json is not None:
        problems += [p for p in [json_prefix_problem(expected.json, outcome.out)] if p]
    if model.OUTPUT_FAILED in outcome.err:
        problems.append("exit status 0 after a failed output: %r" % outcome.err[-300:])
    return problems


def cut_short(case, outcome, ks, miss):
    if not case.rewrite:
        return scan_cut_short(case, outcome)
    if miss:
        return [miss]
    expected = case.expected
    lines = stderr_lines(outcome.err)
    problems = []
    failed_output = outcome.how in ("reader", "full")
    summary_optional = expected.json is not None
    if failed_output:
        at = next((i for i, line in enumerate(lines) if line.startswith(model.OUTPUT_FAILED)
                   and len(line) > len(model.OUTPUT_FAILED)), None)
        if at is None:
            return ["no %r line on stderr: %r" % (model.OUTPUT_FAILED.decode(), outcome.err[-400:])]
        earlier, later = lines[:at], lines[at + 1:]
    else:
        told = model.interrupted_line(outcome.signum)
        at = len(lines) - (1 if expected.json is not None else 2)
        if at < 0 or lines[at] != told or lines.count(told) != 1:
            # The signal came as the whole run ended: nothing was cut short, nothing left to say.
            whole = copy.copy(outcome)
            whole.code = model.EXIT_DONE
            if told not in lines and not whole_run(case, whole):
                return []
            return ["stderr does not end in %r%s: %r" % (told.decode(), "" if expected.json is not None else
                                                          " and the summary", outcome.err[-400:])]
        earlier, later = lines[:at], lines[at + 1:]
    summary = model.parse_ended_summary(later[-1]) if later else None
    if summary is None and not (not failed_output and expected.json is not None) and not (
            failed_output and summary_optional and model.CHOICES["json_summary_after_failed_output_optional"]):
        return ["the last stderr line is no summary line: %r" % outcome.err[-400:]]
    names = later[:-1] if summary else later
    strays = failure_lines(case, earlier)
    if strays:
        problems.append("stderr lines before %s that name no failure: %r" % (
            "the failure" if failed_output else "the interrupt", strays[:3]))
    delivered, partial = delivered_units(case, outcome.out)
    if failed_output:
        if expected.json is None and not expected.stdout.startswith(outcome.out):
            problems.append(differential.first_difference("stdout", expected.stdout[:len(outcome.out)],
                                                          outcome.out))
        elif expected.json is not None:
            problems += [p for p in [json_prefix_problem(expected.json, outcome.out)] if p]
    # Some k of those the bytes allow must give the rows, the names and the figures; narrowed first by the
    # rows printed and the figures, so that a long run is not cut every way.
    sizes = [0]
    for step in expected.steps:
        sizes.append(sizes[-1] + (len(step.objects) if expected.json is not None else len(step.rows)))
    if not failed_output:
        printed = len(outcome.out) if expected.json is None else outcome.out.count(b"\n") - 1
        ks = [k for k in ks if sizes[k] == printed] or ks[-1:]
    if summary:
        figures = [model.figures_words(step.figures) for step in expected.steps]
        ks = [k for k in ks if (figures[k - 1] if k else model.figures_words((0, 0, 0, 0))) == summary[0]] or ks[-1:]
    best = None
    for k in ks:
        cut = model.CutShort(expected, k)
        found = []
        if not failed_output:
            if expected.json is None and outcome.out != cut.stdout:
                found.append(differential.first_difference("stdout", cut.stdout, outcome.out))
            elif expected.json is not None:
                found += rows_and_summary_object(cut, expected, outcome.out)
        if failed_output and delivered > sizes[k]:
            found.append("the reader got more rows than the first %d sights print" % k)
        want = sorted(model.untold(expected, k, delivered, partial)) if failed_output else []
        if sorted(names) != want:
            missing = [n for n in want if n not in names]
            extra = [n for n in names if n not in want or names.count(n) > 1]
            found.append("files named after the failure: missing %r, not to be named %r" % (missing[:3], extra[:3]))
        if summary:
            figures, not_done = summary
            if figures != model.figures_words(cut.figures):
                found.append("summary: expected %s for the first %d sights, got %s" % (
                    model.figures_words(cut.figures), k, figures))
            if not_done is None and not model.CHOICES["zero_not_done_may_be_left_out"]:
                found.append("summary without its files not done: %r" % later[-1])
            elif (not_done or 0) > cut.left:
                found.append("summary: %d files not done, but only %d were left" % (not_done, cut.left))
        if not found:
            return problems
        if best is None or len(found) < len(best):
            best = found
    return problems + (best or ["no k"])


def rows_and_summary_object(cut, expected, out):
    """An interrupted rewrite --json: the records of the sights done, then a summary object whose files not
    done are at most those left."""
    try:
        got = model.read_json_lines(out)
    except ValueError as error:
        return ["stdout is not JSON Lines: %s: %r" % (error, out[-300:])]
    want = model.strict_objects(cut.records)
    if got[:-1] != want:
        at = next((i for i, (w, g) in enumerate(zip(want, got)) if w != g), min(len(want), len(got) - 1))
        return ["stdout JSON line %d of an interrupted run: expected %r, got %r (%d records expected, %d lines got)"
                % (at + 1, want[at] if at < len(want) else "the summary", got[at] if at < len(got) else None,
                   len(want), len(got))]
    last = got[-1] if got else None
    not_done = last.get("files_not_done", (None, None))[1] if isinstance(last, dict) else None
    if not isinstance(not_done, int) or not 0 <= not_done <= cut.left:
        return ["stdout JSON: the last object is no summary with at most %d files not done: %r" % (cut.left, last)]
    if last != model.strict_objects([cut.summary_object(expected.dry_run, not_done)])[0]:
        return ["stdout JSON summary: expected %r, got %r" % (cut.summary_object(expected.dry_run, not_done), last)]
    return []


def scan_cut_short(case, outcome):
    """scan stops at once and says nothing more: its stdout is a start of the whole run's."""
    expected = case.expected
    problems = []
    if expected.json is None:
        if not expected.stdout.startswith(outcome.out):
            problems.append(differential.first_difference("stdout", expected.stdout[:len(outcome.out)],
                                                          outcome.out))
    else:
        problems += [p for p in [json_prefix_problem(expected.json, outcome.out)] if p]
    lines = failure_lines(case, stderr_lines(outcome.err))
    if outcome.how == "full":
        if not lines or not lines[0].startswith(model.OUTPUT_FAILED) or len(lines) > 1:
            problems.append("stderr: expected %r and a reason alone: %r" % (model.OUTPUT_FAILED.decode(),
                                                                           outcome.err[-300:]))
    elif lines:
        problems.append("stderr: expected nothing more%s, got %r" % (
            " when the reader went away" if outcome.how == "reader" else "", outcome.err[-300:]))
    return problems


def undone(case):
    """With --undo-log, undo puts every byte back, however the run ended; without a log nothing was stored."""
    log = os.path.join(case.cwd, case.undo_log)
    if os.path.exists(log) and os.path.getsize(log):
        return differential.undo_restores(case.program, case.undo_log, case.cwd, case.before, case.root)
    return differential.compare_files(case.before, {}, case.root, "with no undo log")


# --- the random set ---------------------------------------------------------------------------------------

FIXED_SEEDS = range(1001, 1041)


def random_command(rng, files):
    command = b"rewrite" if rng.random() < 0.75 else b"scan"
    argv = [command]
    if rng.random() < 0.7 or not files:
        argv += [b"-r", b"t"]
    else:
        operands = rng.sample(files, rng.randint(1, min(6, len(files))))
        if rng.random() < 0.3:
            operands.append(rng.choice(operands))  # met twice
        argv += [b"--"] + operands
    if rng.random() < 0.7:
        argv[1:1] = [b"-j", str(rng.choice([1, 2, 4, 16, 33])).encode()]
    if rng.random() < 0.3:
        argv[1:1] = [b"--json"]
    elif rng.random() < 0.15:
        argv[1:1] = [b"-Z"]
    undo_log = None
    if command == b"rewrite":
        charsets = [b"ALL"] + [differential.charset_text(rng, b) for b in differential.CHARSET_POOL]
        options = [b"--from", rng.choice(charsets[:4] if rng.random() < 0.5 else charsets)]
        options += [b"--to", differential.charset_text(rng, rng.choice(differential.CHARSET_POOL))]
        if rng.random() < 0.5:
            options.append(b"--changed")
        if rng.random() < 0.1:
            options.append(b"--dry-run")
        elif rng.random() < 0.85:
            undo_log = b"undo.log"
            options += [b"--undo-log", undo_log]
        argv[1:1] = options
    return argv, undo_log


def random_case(program, seed):
    """The folder, the case and the ending of a seed."""
    rng = random.Random(seed)
    root = tempfile.mkdtemp(prefix="gw-ending-%d-" % seed).encode()
    slice_size = rng.choice(differential.SLICE_SIZES)
    files = differential.build_tree(rng, root, False, slice_size)
    many = rng.choice([0, 0, 40, 150])  # many small files: more landings fall between two of them
    if many:
        os.makedirs(os.path.join(root, b"t/many"))
    for i in range(many):
        path = b"t/many/%03d.bin" % i
        with open(os.path.join(root, path), "wb") as out:
            out.write(differential.content(rng, "tiny", slice_size) + differential.record(rng))
        files.append(path)
    total = sum(os.path.getsize(os.path.join(root, f)) for f in files)
    if slice_size is not None and slice_size * differential.SLICES_AT_MOST < total:
        slice_size = 4096 if 4096 * differential.SLICES_AT_MOST >= total else None
    argv, undo_log = random_command(rng, files)
    case = Case(program, argv, root, undo_log=undo_log)
    ending = rng.choice(ENDINGS)
    signum = rng.choice(sorted(model.INTERRUPTS))
    boundaries = [0]
    for step in case.expected.steps:
        boundaries.append(boundaries[-1] + len(step.rows))
    keep = rng.choice([0, 1, rng.randint(2, 300), rng.randint(300, 100000), rng.choice(boundaries),
                       rng.choice(boundaries) + 1])
    pipe_size = rng.choice([PIPE_SMALL, None])
    landing = ("after", rng.choice(DELAYS)) if ending in ("after", "second") or rng.random() < 0.3 else \
        ("held", rng.choice([0, 1, rng.randint(2, 200000)]))
    second = rng.choice([0, 0.001, 0.01]) if ending == "second" else None
    run = {
        "reader": lambda: cut_reader(program, argv, root, keep, pipe_size, slice_size),
        "full": lambda: full_device(program, argv, root, slice_size),
    }.get(ending, lambda: interrupt(program, argv, root, signum, landing, second,
                                    signum if ending == "ignored" else None, slice_size, pipe_size))
    described = {"reader": "stdout a pipe (%s bytes) whose reader keeps %d bytes and closes" % (
        pipe_size or "default", keep), "full": "stdout /dev/full"}.get(
        ending, "%s %s%s%s" % (model.INTERRUPTS[signum].decode(), landing, ", again after %ss" % second
                               if second is not None else "", ", ignored from the start" if ending == "ignored"
                               else ""))
    return root, case, run, described, slice_size


def run_seed(program, seed, keep_folder=False):
    root, case, run, described, slice_size = random_case(program, seed)
    try:
        problems = judge(case, run())
    finally:
        if not keep_folder:
            subprocess.run(["rm", "-rf", root])
    if problems:
        shown = " ".join(shlex.quote(model.escape_path(a).decode("utf-8", "backslashreplace")) for a in case.argv)
        env = "GLYPHWRIGHT_SLICE_SIZE=%s " % slice_size if slice_size else ""
        print("FAIL ending seed %d: %sglyphwright-cli %s; %s" % (seed, env, shown, described))
        print("  rerun: %s --cli %s --endings --seed %d --count 1 --keep" % (
            differential.__file__, program.cli, seed))
        for problem in problems[:4]:
            print("  " + problem)
        return False
    return True
