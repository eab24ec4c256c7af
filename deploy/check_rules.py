#!/usr/bin/env python3
"""Checks deploy/firestore.rules against the document database emulator.

The embedded store enforces the same rules in src/core/store/access_rules.cpp;
these cases mirror the rule cases of tests/support/store/document_rule_cases.cpp.

    cloud_firestore_emulator start --host=127.0.0.1 --port=8765 \
        --rules=deploy/firestore.rules &
    python3 deploy/check_rules.py      # exits 1 when a case fails

Signed-in users are sent as unsigned tokens, which the emulator accepts.
"""
import sys
import json, base64, urllib.request, urllib.error
BASE="http://127.0.0.1:8765/v1/projects/demo-p/databases/(default)/documents"
def tok(uid):
    if uid is None: return None
    h=base64.urlsafe_b64encode(json.dumps({"alg":"none","typ":"JWT"}).encode()).rstrip(b'=').decode()
    now=1700000000
    p=base64.urlsafe_b64encode(json.dumps({"sub":uid,"user_id":uid,"aud":"demo-p","iss":"https://securetoken.google.com/demo-p","iat":now,"exp":now+10**9,"auth_time":now,"firebase":{"sign_in_provider":"password"}}).encode()).rstrip(b'=').decode()
    return h+"."+p+"."
def req(method,url,uid,body=None):
    r=urllib.request.Request(url,method=method,data=json.dumps(body).encode() if body is not None else None)
    r.add_header("Content-Type","application/json")
    t=tok(uid)
    if t: r.add_header("Authorization","Bearer "+t)
    try:
        with urllib.request.urlopen(r) as resp: return resp.status, json.loads(resp.read() or b'null')
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b'null')
def s(v): return {"stringValue":v}
def arr(*v): return {"arrayValue":{"values":[s(x) for x in v]}}
def ref(p): return {"referenceValue":"projects/demo-p/databases/(default)/documents/"+p}
def shared(owner,readers,writers,extra={}):
    f={"owner_ref":ref("users/"+owner),"read_allowed":arr(*readers),"write_allowed":arr(*writers),"is_deleted":{"booleanValue":False}}
    f.update(extra); return {"fields":f}
def create(uid,coll,id,doc): return req("POST",f"{BASE}/{coll}?documentId={id}",uid,doc)[0]
def get(uid,path): return req("GET",f"{BASE}/{path}",uid)[0]
def patch(uid,path,fields): return req("PATCH",f"{BASE}/{path}?"+"&".join("updateMask.fieldPaths="+k for k in fields),uid,{"fields":fields})[0]
def query(uid,parent,coll,filters):
    flt=[{"fieldFilter":{"field":{"fieldPath":f},"op":op,"value":v}} for f,op,v in filters]
    sq={"from":[{"collectionId":coll}]}
    if flt: sq["where"]={"compositeFilter":{"op":"AND","filters":flt}}
    st,body=req("POST",f"{BASE}{parent}:runQuery",uid,{"structuredQuery":sq})
    if isinstance(body,list) and body and "error" in body[0]: return body[0]["error"].get("code",st)
    return st
checks=[
 ("alice creates own set", create("alice","sets","a1",shared("alice",["alice"],["alice"])),200),
 ("alice creates set owned by bob", create("alice","sets","a2",shared("bob",["alice"],["alice"])),403),
 ("alice creates set without write", create("alice","sets","a3",shared("alice",["alice"],[])),403),
 ("bob creates shared set", create("bob","sets","b1",shared("bob",["bob","alice"],["bob"])),200),
 ("bob private track", create("bob","tracks","tb",shared("bob",["bob"],["bob"])),200),
 ("alice track", create("alice","tracks","ta",shared("alice",["alice"],["alice"])),200),
 ("alice reads shared set", get("alice","sets/b1"),200),
 ("alice reads missing set", get("alice","sets/none"),404),
 ("signed out reads set", get(None,"sets/b1"),403),
 ("alice updates bob's set", patch("alice","sets/b1",{"x":s("1")}),403),
 ("bob updates his set", patch("bob","sets/b1",{"x":s("1")}),200),
 ("query without read_allowed", query("alice","","sets",[("is_deleted","EQUAL",{"booleanValue":False})]),403),
 ("query with read_allowed", query("alice","","sets",[("read_allowed","ARRAY_CONTAINS",s("alice"))]),200),
 ("query for bob's access", query("alice","","sets",[("read_allowed","ARRAY_CONTAINS",s("bob"))]),403),
 ("alice marker on bob track", create("alice","tracks/tb/markers","m1",{"fields":{"is_deleted":{"booleanValue":False}}}),403),
 ("alice marker on own track", create("alice","tracks/ta/markers","m1",{"fields":{"is_deleted":{"booleanValue":False}}}),200),
 ("alice reads marker of bob track", get("alice","tracks/tb/markers/x"),403),
 ("alice queries own markers", query("alice","/tracks/ta","markers",[("is_deleted","EQUAL",{"booleanValue":False})]),200),
 ("alice queries bob markers", query("alice","/tracks/tb","markers",[]),403),
 ("alice reads bob user doc", (create("bob","users","bob",{"fields":{}}), get("alice","users/bob"))[1],200),
 ("alice writes bob user doc", patch("alice","users/bob",{"x":s("1")}),403),
 ("alice audit log own", create("alice","users/alice/user_audit_logs","l1",{"fields":{"date":s("d")}}),200),
 ("alice audit log bob", create("alice","users/bob/user_audit_logs","l1",{"fields":{"date":s("d")}}),403),
 ("alice queries bob's audit logs", query("alice","/users/bob","user_audit_logs",[]),403),
 ("alice lists users", query("alice","","users",[]),403),
 ("alice queries users by name", query("alice","","users",[("display_name","EQUAL",s("Bob"))]),403),
 ("alice creates dave's user doc", create("alice","users","dave",{"fields":{}}),403),
 ("bob creates co-written playlist", create("bob","playlists","co",shared("bob",["bob","alice"],["bob","alice"])),200),
 ("writer changes a plain field", patch("alice","playlists/co",{"playlist_name":s("Ours")}),200),
 ("writer changes who reads", patch("alice","playlists/co",{"read_allowed":arr("bob","alice","carol")}),403),
 ("writer changes who writes", patch("alice","playlists/co",{"write_allowed":arr("alice")}),403),
 ("writer takes ownership", patch("alice","playlists/co",{"owner_ref":ref("users/alice")}),403),
 ("owner changes who reads", patch("bob","playlists/co",{"read_allowed":arr("bob","alice","carol")}),200),
 ("owner hands it over", patch("bob","playlists/co",{"owner_ref":ref("users/alice")}),200),
 ("unknown collection", create("alice","misc","x",{"fields":{}}),403),
]
bad=0
for name,got,want in checks:
    ok = got==want or (want==403 and got in (403,"PERMISSION_DENIED",7))
    if not ok: bad+=1
    print(("ok  " if ok else "FAIL"), name, got, want)
print("failures:", bad)
sys.exit(1 if bad else 0)
