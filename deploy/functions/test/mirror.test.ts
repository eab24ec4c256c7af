// The index mirror on the local stack: documents written to the database
// emulator reach the search stand-in through the deployed triggers, and
// events delivered again or out of order (replayed into the trigger with real
// snapshots) never leave an older version in the index.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { isDeepStrictEqual } from "node:util";

import { DocumentReference, DocumentSnapshot, FieldValue, Timestamp } from "firebase-admin/firestore";

import { mirrorPlaylists, mirrorSets, mirrorTracks } from "../src/index";
import { microsOfTimestamp, VERSION_ATTRIBUTE } from "../src/mirror";
import { IndexName, INDEX_NAMES, recordOf, tombstoneOf } from "../src/records";
import { database, freshId, record, waitUntil } from "./stack";

const owner = "mirror-owner";
const NAME_FIELD: Record<IndexName, string> = { sets: "set_name", playlists: "playlist_name", tracks: "track_name" };

function newDocument(index: IndexName, name: string): Record<string, unknown> {
  const db = database();
  const user = db.doc(`users/${owner}`);
  const common = {
    owner_ref: user,
    order: -10.0,
    created_at: FieldValue.serverTimestamp(),
    updated_at: FieldValue.serverTimestamp(),
    is_deleted: false,
    read_allowed: [owner],
    write_allowed: [owner],
    created_by: user,
    updated_by: user,
    [NAME_FIELD[index]]: name,
  };
  switch (index) {
    case "sets":
      return { ...common, collaborators: [{ user_ref: user }] };
    case "playlists":
      return { ...common, set_ref: db.doc("sets/s1"), collaborators: [{ user_ref: user }] };
    case "tracks":
      return {
        ...common,
        playlist_ref: db.doc("playlists/p1"),
        track_file_url: "http://127.0.0.1:9/v0/b/bucket/o/a.wav?alt=media&token=t",
        timeline_duration_in_seconds: 1,
        timeline_duration_in_seconds_as_double: 1.5,
        source_file_path: "/home/ann/a.wav",
      };
  }
}

// The record the index must hold for a document as it is now, without the
// version when the document is gone (a tombstone carries the deletion's
// time, which only the event knows).
function recordFor(index: IndexName, snapshot: DocumentSnapshot): Record<string, unknown> {
  if (!snapshot.exists) return { objectID: snapshot.id, ...tombstoneOf(index) };
  return {
    objectID: snapshot.id,
    ...recordOf(index, snapshot.data() ?? {}),
    [VERSION_ATTRIBUTE]: microsOfTimestamp(snapshot.updateTime as Timestamp),
  };
}

async function recordAsCompared(index: IndexName, snapshot: DocumentSnapshot): Promise<unknown> {
  const found = await record(index, snapshot.id);
  if (!found || snapshot.exists) return found;
  const withoutVersion = { ...found };
  delete withoutVersion[VERSION_ATTRIBUTE];
  return withoutVersion;
}

// Waits until the index holds exactly the document's record; answers its
// version, which must have grown.
async function expectMirrored(index: IndexName, ref: DocumentReference, previousVersion: number): Promise<number> {
  const snapshot = await ref.get();
  const wanted = recordFor(index, snapshot);
  await waitUntil(async () => isDeepStrictEqual(await recordAsCompared(index, snapshot), wanted));
  assert.deepEqual(await recordAsCompared(index, snapshot), wanted, `${index}/${ref.id}`);
  const version = (await record(index, ref.id))?.[VERSION_ATTRIBUTE] as number;
  assert.ok(version > previousVersion, `${index}/${ref.id}: the version went from ${previousVersion} to ${version}`);
  return version;
}

interface Step {
  name: string;
  write: (index: IndexName, ref: DocumentReference) => Promise<unknown>;
}

const user = () => database().doc(`users/${owner}`);
const steps: Step[] = [
  { name: "create", write: (index, ref) => ref.set(newDocument(index, "Take 1")) },
  {
    name: "rename",
    write: (index, ref) =>
      ref.update({ [NAME_FIELD[index]]: "Take 2", updated_by: user(), updated_at: FieldValue.serverTimestamp() }),
  },
  {
    name: "access-list change",
    write: (_index, ref) => ref.update({ read_allowed: [owner, "guest"], write_allowed: [owner, "guest"] }),
  },
  {
    name: "soft delete",
    write: (_index, ref) =>
      ref.update({ is_deleted: true, deleted_by: user(), deleted_at: FieldValue.serverTimestamp() }),
  },
  { name: "a field removed", write: (_index, ref) => ref.update({ read_allowed: FieldValue.delete() }) },
  { name: "the document deleted", write: (_index, ref) => ref.delete() },
];

describe("the mirror through the triggers", () => {
  const refs = new Map(INDEX_NAMES.map((index) => [index, database().collection(index).doc(freshId(index))]));
  const versions = new Map(INDEX_NAMES.map((index) => [index, 0]));
  for (const step of steps) {
    it(`${step.name}: each index holds exactly the current record`, async () => {
      await Promise.all(
        INDEX_NAMES.map(async (index) => {
          const ref = refs.get(index) as DocumentReference;
          await step.write(index, ref);
          versions.set(index, await expectMirrored(index, ref, versions.get(index) ?? 0));
        }),
      );
    });
  }
});

// Events replayed into the trigger itself, made of snapshots of documents
// written to a collection that nothing mirrors, so only the replays reach
// the index.
type TrackEvent = Parameters<typeof mirrorTracks.run>[0];

function eventOf(before: DocumentSnapshot, after: DocumentSnapshot, time: Timestamp): TrackEvent {
  const nanos = String(time.nanoseconds).padStart(9, "0");
  const seconds = new Date(time.seconds * 1000).toISOString().replace(/\.\d+Z$/, "");
  return {
    data: { before, after },
    time: `${seconds}.${nanos}Z`,
    params: { id: after.id },
  } as unknown as TrackEvent;
}

interface Versions {
  nothing: DocumentSnapshot;
  created: DocumentSnapshot;
  renamed: DocumentSnapshot;
  deleted: DocumentSnapshot;
  deletedAt: Timestamp;
}

async function versionsOfADocument(): Promise<Versions> {
  const ref = database().collection("mirror_replays").doc(freshId("t"));
  const nothing = await ref.get();
  await ref.set(newDocument("tracks", "Take 1"));
  const created = await ref.get();
  await ref.update({ track_name: "Take 2", updated_at: FieldValue.serverTimestamp() });
  const renamed = await ref.get();
  const { writeTime } = await ref.delete();
  return { nothing, created, renamed, deleted: await ref.get(), deletedAt: writeTime };
}

describe("events delivered again or out of order", () => {
  const cases: { name: string; deliver: (v: Versions) => TrackEvent[]; holds: (v: Versions) => DocumentSnapshot }[] =
    [
      {
        name: "a retried event",
        deliver: (v) => [
          eventOf(v.nothing, v.created, v.created.updateTime as Timestamp),
          eventOf(v.nothing, v.created, v.created.updateTime as Timestamp),
        ],
        holds: (v) => v.created,
      },
      {
        name: "two events out of order",
        deliver: (v) => [
          eventOf(v.created, v.renamed, v.renamed.updateTime as Timestamp),
          eventOf(v.nothing, v.created, v.created.updateTime as Timestamp),
        ],
        holds: (v) => v.renamed,
      },
      {
        // As the emulator sends it: a deletion's event time cut to the second,
        // here to the second of the update before it.
        name: "a deletion whose event time is cut to the second",
        deliver: (v) => [
          eventOf(v.nothing, v.created, v.created.updateTime as Timestamp),
          eventOf(v.created, v.renamed, v.renamed.updateTime as Timestamp),
          eventOf(v.renamed, v.deleted, new Timestamp((v.renamed.updateTime as Timestamp).seconds, 0)),
        ],
        holds: (v) => v.deleted,
      },
      {
        name: "an old event after the deletion",
        deliver: (v) => [
          eventOf(v.renamed, v.deleted, v.deletedAt),
          eventOf(v.nothing, v.created, v.created.updateTime as Timestamp),
        ],
        holds: (v) => v.deleted,
      },
    ];
  for (const { name, deliver, holds } of cases) {
    it(`${name}: the index holds the latest version`, async () => {
      const versions = await versionsOfADocument();
      for (const event of deliver(versions)) await mirrorTracks.run(event);
      const latest = holds(versions);
      assert.deepEqual(await recordAsCompared("tracks", latest), recordFor("tracks", latest));
      if (!latest.exists) {
        const found = await record("tracks", latest.id);
        assert.ok((found?.[VERSION_ATTRIBUTE] as number) > microsOfTimestamp(versions.renamed.updateTime as Timestamp));
      }
    });
  }

  it("each collection's trigger writes its own index", async () => {
    const versions = await versionsOfADocument();
    const event = eventOf(versions.nothing, versions.created, versions.created.updateTime as Timestamp);
    await mirrorSets.run(event);
    await mirrorPlaylists.run(event);
    assert.equal((await record("sets", versions.created.id))?.set_name, null);
    assert.equal((await record("playlists", versions.created.id))?.playlist_name, null);
    assert.equal(await record("tracks", versions.created.id), undefined);
  });
});
