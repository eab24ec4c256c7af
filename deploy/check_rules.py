#!/usr/bin/env python3
"""Checks deploy/firestore.rules on the document database emulator, over REST.

The embedded store enforces the same rules in src/core/store/access_rules.cpp;
these cases mirror the rule cases of tests/support/store/document_rule_cases.cpp
(which run on both stores) and add shapes the app's store never sends, such as
an update mask that deletes a field. docs/hosted/rules.md says what each rule
guarantees.

By hand, on an emulator started with the rules:

    cloud_firestore_emulator start --host=127.0.0.1 --port=8765 \\
        --rules=deploy/firestore.rules &
    FIRESTORE_EMULATOR_HOST=127.0.0.1:8765 python3 deploy/check_rules.py

The test command runs it on its own emulators (TUNECRATE_EMULATOR_ENV names
their addresses; without a Firestore emulator it says so and passes). It
empties the emulator's database first. Signed-in users are sent as unsigned
tokens, which the emulator accepts. Exits 1 when a case fails.
"""
import base64
import json
import os
import sys
import urllib.error
import urllib.request


def emulator():
    env = {}
    path = os.environ.get("TUNECRATE_EMULATOR_ENV")
    if path and os.path.exists(path):
        for line in open(path):
            key, _, value = line.strip().partition("=")
            env[key] = value
    host = os.environ.get("FIRESTORE_EMULATOR_HOST") or env.get("FIRESTORE_EMULATOR_HOST")
    project = env.get("TUNECRATE_EMULATOR_PROJECT", "demo-p")
    return host, project


HOST, PROJECT = emulator()
if not HOST:
    print("The Firestore emulator is not running (see scripts/hosted-emulators.sh); nothing checked.")
    sys.exit(0)
DB = f"projects/{PROJECT}/databases/(default)"
BASE = f"http://{HOST}/v1/{DB}/documents"


def token(uid):
    def part(obj):
        return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()
    now = 1700000000
    claims = {"sub": uid, "user_id": uid, "aud": PROJECT,
              "iss": "https://securetoken.google.com/" + PROJECT, "iat": now,
              "exp": now + 10**9, "auth_time": now, "firebase": {"sign_in_provider": "password"}}
    return part({"alg": "none", "typ": "JWT"}) + "." + part(claims) + "."


def call(method, url, uid, body=None):
    request = urllib.request.Request(url, method=method,
                                     data=json.dumps(body).encode() if body is not None else None)
    request.add_header("Content-Type", "application/json")
    if uid:
        request.add_header("Authorization", "Bearer " + (uid if uid == "owner" else token(uid)))
    try:
        with urllib.request.urlopen(request) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


# REST values.
def s(v): return {"stringValue": v}
def b(v): return {"booleanValue": v}
def i(v): return {"integerValue": str(v)}
def d(v): return {"doubleValue": v}
def ref(path): return {"referenceValue": f"{DB}/documents/{path}"}
def user(uid): return ref("users/" + uid)
def strings(*v): return {"arrayValue": {"values": [s(x) for x in v]}}
def name(path): return f"{DB}/documents/{path}"


def shared(owner, readers, writers, **extra):
    fields = {"owner_ref": user(owner), "read_allowed": strings(*readers),
              "write_allowed": strings(*writers), "is_deleted": b(False),
              "created_by": user(owner), "updated_by": user(owner)}
    fields.update(extra)
    return fields


STAMPS = ("created_at", "updated_at")


def commit(uid, writes):
    return call("POST", f"{BASE}:commit", uid, {"writes": writes})


def put(path, fields, stamps=STAMPS):
    """A whole document, with server timestamps at `stamps`."""
    write = {"update": {"name": name(path), "fields": fields}}
    if stamps:
        write["updateTransforms"] = [{"fieldPath": f, "setToServerValue": "REQUEST_TIME"}
                                     for f in stamps]
    return write


def edit(path, fields, removed=(), stamps=(), append=None):
    """An update: `fields` set, `removed` deleted (in the mask, not the body)."""
    write = {"update": {"name": name(path), "fields": fields},
             "updateMask": {"fieldPaths": list(fields) + list(removed)},
             "currentDocument": {"exists": True}}
    transforms = [{"fieldPath": f, "setToServerValue": "REQUEST_TIME"} for f in stamps]
    for field, values in (append or {}).items():
        transforms.append({"fieldPath": field, "appendMissingElements": {"values": values}})
    if transforms:
        write["updateTransforms"] = transforms
    return write


def get(uid, path):
    return call("GET", f"{BASE}/{path}", uid)


def entry(after):
    return {"mapValue": {"fields": {"collection_name": s("sets"), "field_name": s("set_name"),
                                    "field_type": s("lk_string"),
                                    "field_value_after": {"mapValue": {"fields": {
                                        "lk_string": s(after)}}}}}}


# The library: bob's set, shared with alice for reading, a playlist in it
# that alice may also write, a track and a marker; alice's own set; bob's user
# document, profile and audit log.
call("DELETE", f"http://{HOST}/emulator/v1/{DB}/documents", None)
seed = [
    ("bob", [put("users/bob", {"display_name": s("Bob"), "email": s("bob@example.com")}, ()),
             put("profiles/bob", {"display_name": s("Bob")}, ()),
             put("users/bob/user_audit_logs/log", {"date": s("2024-05-01"),
                                                   "audit_log_changes": {"arrayValue": {
                                                       "values": [entry("Bob's")]}}}, ()),
             put("sets/bobs", shared("bob", ["bob", "alice"], ["bob"], set_name=s("Bob's"))),
             put("sets/bobsonly", shared("bob", ["bob"], ["bob"], set_name=s("Bob only"))),
             put("playlists/co", shared("bob", ["bob", "alice"], ["bob"], set_ref=ref("sets/bobs"),
                                        playlist_name=s("Co"))),
             put("playlists/bobsread", shared("bob", ["bob", "alice"], ["bob"],
                                              set_ref=ref("sets/bobs"),
                                              playlist_name=s("Read only")))]),
    ("bob", [edit("playlists/co", {"write_allowed": strings("bob", "alice")})]),
    ("bob", [put("tracks/t", shared("bob", ["bob", "alice"], ["bob", "alice"],
                                    playlist_ref=ref("playlists/co"), order=d(1.0),
                                    track_name=s("Take"))),
             put("tracks/t/markers/m", {"owner_ref": user("bob"), "is_deleted": b(False),
                                        "updated_by": user("bob"), "note_as_markdown": s("n")}, ())]),
    ("alice", [put("users/alice", {"display_name": s("Alice")}, ()),
               put("sets/alices", shared("alice", ["alice"], ["alice"], set_name=s("Alice's"))),
               put("playlists/alices", shared("alice", ["alice"], ["alice"],
                                              set_ref=ref("sets/alices"),
                                              playlist_name=s("Mine")))]),
]
for uid, writes in seed:
    status = commit(uid, writes)
    if status != 200:
        print("FAIL the library could not be written as", uid, status)
        sys.exit(1)

pushed = shared("alice", ["alice", "bob"], ["alice"], playlist_ref=ref("playlists/bobsread"),
                order=d(-10.0), track_file_url=s("https://attacker.example/a.mp3"))
checks = [
    # Parents: a child only where its maker may write, naming only the parent's people.
    ("a track in alice's own playlist",
     commit("alice", [put("tracks/a1", shared("alice", ["alice"], ["alice"],
                                              playlist_ref=ref("playlists/alices"),
                                              order=d(-10.0)))]), 200),
    ("a track in a playlist alice may write",
     commit("alice", [put("tracks/a2", shared("alice", ["alice", "bob"], ["alice"],
                                              playlist_ref=ref("playlists/co"),
                                              order=d(-10.0)))]), 200),
    ("a track in a playlist alice may only read",
     commit("alice", [put("tracks/a3", pushed)]), 403),
    ("a track in a missing playlist",
     commit("alice", [put("tracks/a3", dict(pushed, playlist_ref=ref("playlists/nothing")))]), 403),
    ("a track naming a reader the playlist does not",
     commit("alice", [put("tracks/a4", shared("alice", ["alice", "carol"], ["alice"],
                                              playlist_ref=ref("playlists/co"),
                                              order=d(-10.0)))]), 403),
    ("a playlist in a set alice may only read",
     commit("alice", [put("playlists/a5", shared("alice", ["alice"], ["alice"],
                                                 set_ref=ref("sets/bobs"),
                                                 playlist_name=s("x")))]), 403),
    ("a track moved to a playlist alice may not write",
     commit("alice", [edit("tracks/a1", {"playlist_ref": ref("playlists/bobsread"),
                                         "order": d(0.0)})]), 403),
    ("a set and its playlist in one batch",
     commit("alice", [put("playlists/a6", shared("alice", ["alice"], ["alice"],
                                                 set_ref=ref("sets/a6"), playlist_name=s("x"))),
                      put("sets/a6", shared("alice", ["alice"], ["alice"], set_name=s("x")))]), 200),
    # Attribution and types.
    ("an edit in alice's name",
     commit("alice", [edit("playlists/co", {"playlist_name": s("Ours"),
                                            "updated_by": user("alice")}, stamps=["updated_at"])]), 200),
    ("an edit in bob's name",
     commit("alice", [edit("playlists/co", {"playlist_name": s("x"), "updated_by": user("bob")})]), 403),
    ("an edit that names nobody new",
     commit("alice", [edit("tracks/t", {"track_name": s("x")})]), 403),
    ("a deletion in bob's name",
     commit("alice", [edit("tracks/t", {"is_deleted": b(True), "deleted_by": user("bob")},
                           stamps=["deleted_at"])]), 403),
    ("a note edited in bob's name",
     commit("alice", [edit("tracks/t/markers/m", {"note_as_markdown": s("x")})]), 403),
    ("a set made in bob's name",
     commit("alice", [put("sets/a7", shared("alice", ["alice"], ["alice"], set_name=s("x"),
                                            created_by=user("bob")))]), 403),
    ("a client's time as the server's",
     commit("alice", [edit("tracks/t", {"updated_by": user("alice"),
                                        "updated_at": {"timestampValue": "2020-01-01T00:00:00Z"}})]), 403),
    ("deletion as text",
     commit("alice", [edit("tracks/t", {"is_deleted": s("yes"), "deleted_by": user("alice")})]), 403),
    ("a fractional duration",
     commit("alice", [edit("tracks/t", {"timeline_duration_in_seconds": d(1.5),
                                        "updated_by": user("alice")})]), 403),
    ("a name of 1,001 characters",
     commit("alice", [edit("tracks/t", {"track_name": s("x" * 1001), "updated_by": user("alice")})]), 403),
    ("a name of 1,000 characters",
     commit("alice", [edit("tracks/t", {"track_name": s("x" * 1000), "updated_by": user("alice")})]), 200),
    # Required fields.
    ("the deletion flag removed",
     commit("alice", [edit("tracks/t", {"deleted_by": user("alice")}, removed=["is_deleted"])]), 403),
    ("the playlist removed", commit("alice", [edit("tracks/t", {}, removed=["playlist_ref"])]), 403),
    ("the order removed", commit("alice", [edit("tracks/t", {}, removed=["order"])]), 403),
    ("a playlist without its set",
     commit("alice", [put("playlists/a8", shared("alice", ["alice"], ["alice"],
                                                 playlist_name=s("x")))]), 403),
    # Access: only the owner decides.
    ("a writer shares it on",
     commit("alice", [edit("tracks/t", {"read_allowed": strings("bob", "alice", "carol")})]), 403),
    ("the owner shares it on",
     commit("bob", [edit("tracks/t", {"read_allowed": strings("bob", "alice", "carol")})]), 200),
    # Audit logs: the owner's, and they only grow.
    ("bob appends to his log",
     commit("bob", [edit("users/bob/user_audit_logs/log", {},
                         append={"audit_log_changes": [entry("New")]})]), 200),
    ("bob rewrites his log",
     commit("bob", [edit("users/bob/user_audit_logs/log", {"audit_log_changes": {"arrayValue": {
         "values": [entry("Forged")]}}})]), 403),
    ("bob empties his log",
     commit("bob", [edit("users/bob/user_audit_logs/log", {}, removed=["audit_log_changes"])]), 403),
    ("bob changes his log's day",
     commit("bob", [edit("users/bob/user_audit_logs/log", {"date": s("2020-01-01")})]), 403),
    ("alice appends to bob's log",
     commit("alice", [edit("users/bob/user_audit_logs/log", {},
                           append={"audit_log_changes": [entry("x")]})]), 403),
    # User documents and profiles.
    ("alice reads bob's user document", get("alice", "users/bob"), 403),
    ("alice reads her own", get("alice", "users/alice"), 200),
    ("alice reads bob's profile", get("alice", "profiles/bob"), 200),
    ("alice reads a missing profile", get("alice", "profiles/nobody"), 404),
    ("signed out, bob's profile", get(None, "profiles/bob"), 403),
    ("alice writes bob's profile",
     commit("alice", [put("profiles/bob", {"display_name": s("x")}, ())]), 403),
    ("alice's profile with her e-mail",
     commit("alice", [put("profiles/alice", {"display_name": s("A"), "email": s("a@x")}, ())]), 403),
    ("alice's profile", commit("alice", [put("profiles/alice", {"display_name": s("Alice")}, ())]), 200),
    # Existence: a hidden document and a missing one answer alike.
    ("alice reads bob's private set", get("alice", "sets/bobsonly"), 403),
    ("alice reads a missing set", get("alice", "sets/nothing"), 403),
    ("alice reads bob's shared set", get("alice", "sets/bobs"), 200),
    ("alice updates a missing set", commit("alice", [edit("sets/nothing", {"set_name": s("x")})]), 403),
    ("alice reads a missing marker of a track she reads", get("alice", "tracks/t/markers/none"), 404),
    ("unknown collection", commit("alice", [put("misc/x", {}, ())]), 403),
]
bad = 0
for label, got, want in checks:
    ok = got == want
    bad += 0 if ok else 1
    print("ok  " if ok else "FAIL", label, got, want)
print("failures:", bad)
sys.exit(1 if bad else 0)
