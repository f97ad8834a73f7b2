"""The session: what it tells, does, raises and refuses."""

import errno
import hashlib
import io
import pickle
import socketserver
import threading
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler
from pathlib import PurePosixPath

import pytest

import qrftp


def test_tells_of_names_and_entries(place):
    session = place.session
    session.make_folder("a/b", parents=True)
    for name in ("a/text", b"a/\xfe", PurePosixPath("a/päth"), "a/b/deep"):
        session.send_bytes(b"content", name)

    entries = session.list(b"a")
    assert [each.name for each in entries] == ["b", "päth", "text", "\udcfe"]
    assert [each.kind for each in entries] == ["folder", "file", "file", "file"]
    assert entries.skipped == ()
    entry = session.stat("a/\udcfe")
    assert entry.size == 7 and entry.mode & 0o777 == (place.disk / "a/text").stat().st_mode & 0o777 and entry.is_file
    assert abs(datetime.now(timezone.utc) - entry.modified).total_seconds() < 60 and entry.modified_exact
    assert session.modification_time(b"a/\xfe") == entry.modified
    assert repr(entry).startswith("Entry('\\udcfe', file, 7 bytes, 20")
    assert [folder for folder, _, _ in session.walk("a")] == [f"{place.remote}/a", f"{place.remote}/a/b"]
    assert list(session.glob("a/t*t")) == ["a/text"]
    odd = qrftp.Entry._of(("odd", "file", 1, (-62167219200, True), None, "", "", ""))  # the year 0
    assert odd.modified is None and not odd.modified_exact
    assert session.server_info().round_trip > 0


def test_errors_are_those_of_python(place):
    session, disk = place.session, place.disk
    session.make_folder("folder")
    session.send_bytes(b"", "folder/file")
    proxy = socketserver.TCPServer(("127.0.0.1", 0), BaseHTTPRequestHandler)  # knows no CONNECT
    threading.Thread(target=proxy.handle_request).start()
    by_proxy = f"http://127.0.0.1:{proxy.server_address[1]}"
    refused = qrftp.HostKeyUnknown if place.login.protocol == "qsftp" else qrftp.CertificateRefused
    nothing_trusted = {"known_hosts": "/dev/null", "global_known_hosts": "/dev/null", "certificate_authorities": None}
    cases = [
        (lambda: place.login.connect(**nothing_trusted), refused, ConnectionError, None),
        (lambda: place.login.connect(proxy=by_proxy), qrftp.ProxyRefused, ConnectionError, None),
        (lambda: session.stat("nothing"), qrftp.NotFound, FileNotFoundError, errno.ENOENT),
        (lambda: session.make_folder("folder"), qrftp.AlreadyExists, FileExistsError, errno.EEXIST),
        (lambda: session.remove_folder("folder"), qrftp.NotEmpty, OSError, errno.ENOTEMPTY),
        (lambda: session.list("../denied"), qrftp.PermissionDenied, PermissionError, errno.EACCES),
        (lambda: session.fetch("folder/file", disk / "no/where"), qrftp.LocalFileError, OSError, errno.ENOENT),
        (lambda: session.stat("a\0b"), qrftp.InvalidName, ValueError, None),
        (lambda: session.open("folder/file", "rt"), qrftp.InvalidOption, ValueError, None),
        (lambda: place.login.connect(tls="weak"), qrftp.InvalidOption, ValueError, None),
        (lambda: qrftp.connect("http://host"), qrftp.InvalidUrl, ValueError, None),
        (lambda: qrftp.connect("ftp://127.0.0.1:1", tls="none"), qrftp.NoConnection, ConnectionError, None),
        (lambda: session.stat(7), TypeError, TypeError, None),
        (lambda: place.login.connect(key=7), TypeError, TypeError, None),
    ]
    for act, kind, builtin, number in cases:
        with pytest.raises(kind) as raised:
            act()
        error = raised.value
        assert isinstance(error, builtin) and (number is None or error.errno == number), error
        if isinstance(error, qrftp.Error):
            again = pickle.loads(pickle.dumps(error))
            assert (type(again), str(again), again.path) == (kind, str(error), error.path)
    proxy.server_close()
    with pytest.raises(qrftp.PermissionDenied) as raised:
        session.list("../denied")
    assert raised.value.path.endswith("/denied") and raised.value.reply.message
    session.close()
    with pytest.raises(qrftp.Closed):
        session.list()


def test_transfers(place, tmp_path):
    session = place.session
    content = bytes(range(256)) * 20000
    reports = []
    session.send(io.BytesIO(content), "file", progress=reports.append)
    assert (place.disk / "file").read_bytes() == content and reports[-1].bytes == len(content)
    session.fetch("file", tmp_path / "file", keep_time=True, progress=reports.append)
    assert (tmp_path / "file").read_bytes() == content and reports[-1].total == len(content)
    assert (tmp_path / "file").stat().st_mtime == session.stat("file").modified.timestamp()
    memory = io.BytesIO()
    session.fetch("file", memory)
    assert memory.getvalue() == content and session.fetch_bytes("file", offset=300, length=4) == content[300:304]

    def fail(*_):
        raise KeyError("mine")

    class Broken(io.BytesIO):
        read = fail

    for act in (lambda: session.fetch("file", tmp_path / "file", progress=fail),
                lambda: session.send(Broken(), "file"),
                lambda: session.fetch_tree(".", tmp_path / "tree", on_action=fail)):  # fmt: skip
        with pytest.raises(KeyError, match="mine"):
            act()
    with pytest.raises(qrftp.Cancelled):
        session.send_bytes(b"new", "file", progress=lambda _: False)
    assert session.fetch_bytes("file") == content == (tmp_path / "file").read_bytes()
    assert not list(place.disk.glob(".qrftp-*")) + list(tmp_path.glob(".qrftp-*"))


def test_attributes_links_and_copies(place, tmp_path):
    session, is_sftp = place.session, place.login.protocol == "qsftp"
    session.make_folder("a")
    session.send_bytes(b"content", "a/file", retries=0, retry_delay=0)
    session.set_permissions("a/file", 0o640)
    session.set_modification_time("a/file", datetime(2020, 1, 2, tzinfo=timezone.utc))
    session.make_link(session.absolute("a/file"), "link")
    with session.clone() as other:
        session.copy("a/file", "copy", other, keep_time=True)
        session.copy_tree("a", "b", keep_mode=True)
        assert (other.stat("copy").modified.year, other.stat("b/file").mode) == (2020, 0o640)
    assert session.read_link("link") == f"{place.remote}/a/file"
    assert [*session.walk(max_depth=1)][0][0] == place.remote and len([*session.walk()]) == 3
    lacking = [lambda: session.checksum("copy"), session.checksum_support] if is_sftp else [session.space]
    for act in lacking:
        with pytest.raises(qrftp.NotSupported, match="has no"):
            act()
    if is_sftp:
        session.make_hard_link("copy", "hard")
        assert session.space().available > 0 and session.fetch_bytes("hard") == b"content"
    else:
        assert session.checksum("copy").digits == hashlib.sha256(b"content").hexdigest()
        session.fetch("copy", tmp_path / "copy", verify=True)
        # ProFTPD remembers what it hashed; a login of its own has nothing to remember.
        change = lambda now: not now.bytes or (place.disk / "copy").write_bytes(b"changed") > 0
        with session.clone() as other, pytest.raises(qrftp.ChecksumMismatch):
            other.fetch("copy", tmp_path / "copy", verify=True, rate_limit=20, progress=change)
        assert (tmp_path / "copy").read_bytes() == b"content"


def test_trees(place, tmp_path):
    session = place.session
    source = tmp_path / "source"
    (source / "inner").mkdir(parents=True)
    for name in ("one", "inner/two", "skipped.log"):
        (source / name).write_text(name)
    actions, reports = [], []
    result = session.send_tree(source, "tree", exclude=["*.log"], on_action=actions.append, progress=reports.append)
    assert sorted(each.path for each in actions) == ["", "inner", "inner/two", "one"]
    assert result.bytes == len("one" "inner/two") and reports[-1].files == 2 and len(result.done) == 4
    (source / "one").unlink()
    with pytest.raises(qrftp.TooManyRemovals):
        session.sync(source, "tree", "send", remove_extra=True, max_removals=0)
    removed = session.sync(source, "tree", "send", remove_extra=True)
    assert ("remove_file", "extra", "one") in [(each.what, each.why, each.path) for each in removed.done]
    session.fetch_tree("tree", tmp_path / "back", rate_limit=100, progress=reports.append)
    assert reports[-1].file.rate > 0 and reports[-1].all.rate > 0
    assert (tmp_path / "back/inner/two").read_text() == "inner/two"
    pairs = [("tree/inner/two", tmp_path / "two"), ("tree/nothing", tmp_path / "nothing")]
    failure, = session.fetch_files(pairs, keep_going=True).failures
    assert isinstance(failure.error, qrftp.NotFound) and (tmp_path / "two").exists()
    session.remove_folder("tree", recursive=True)
    assert not (place.disk / "tree").exists()


def test_is_for_one_thread_at_a_time(place):
    session = place.session
    session.send_bytes(b"x", "file")
    listed = []

    def use_from_elsewhere(_):
        with pytest.raises(RuntimeError, match="clone"):
            session.list()
        with session.clone() as other:  # which only works while the session has let go of the GIL
            thread = threading.Thread(target=lambda: listed.append(other.list()))
            thread.start()
            thread.join()

    session.fetch_bytes("file", progress=use_from_elsewhere)
    assert [each.name for each in listed[0]] == ["file"]
    assert session.list() == listed[0]


def test_pickles_without_the_password(servers, logins):
    secret = servers["PASSWORD"]
    url = f"sftp://tester:{secret}@127.0.0.1:{servers['SFTP_PORT']}"
    options = {**logins["sftp"].options, "key": []}
    with qrftp.connect(url, **options) as session:
        folder = session.change_folder("..")
        pickled = pickle.dumps(session)
        assert secret.encode() not in pickled and secret not in repr(session) + session.url
        with pytest.raises(qrftp.LoginRefused):
            pickle.loads(pickled).list()
    asked = []
    with qrftp.connect(url.replace(f":{secret}", ""), ask_password=lambda attempt: asked.append(attempt) or secret,
                       **options) as session:  # fmt: skip
        with session.clone() as first, first.clone() as second:
            assert second.list() == first.list() and asked == [0]
    assert qrftp.session._without_password("ftp://u:p@ss@h:21/a@b") == "ftp://u@h:21/a@b"
    plain = f"sftp://tester@127.0.0.1:{servers['SFTP_PORT']}"
    for given in ({"password": secret, "pickle_password": True}, {"password_command": f"echo {secret}"}):
        with qrftp.connect(plain, **options, **given) as session:
            session.change_folder("..")
            assert pickle.loads(pickle.dumps(session)).working_folder == folder
