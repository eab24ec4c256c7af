// The notes index on the local stack: markers written to the database
// emulator reach the "markers" index of the search stand-in with their
// track's readers, through the deployed triggers; the two writers of a
// record (the marker's and its track's) never undo each other, and events
// delivered again or out of order never leave an older state.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { isDeepStrictEqual } from "node:util";

import { FieldValue } from "firebase-admin/firestore";

import {
  ACCESS_VERSION_ATTRIBUTE,
  MARKERS_INDEX,
  markerObjectId,
  mirrorMarkerWrite,
  mirrorTrackAccess,
  NoteIndexWriter,
} from "../src/markers";
import { VERSION_ATTRIBUTE } from "../src/mirror";
import { database, freshId, indexAdmin, record, waitUntil } from "./stack";

const owner = "notes-owner";

function trackData(): Record<string, unknown> {
  const user = database().doc(`users/${owner}`);
  return {
    owner_ref: user,
    playlist_ref: database().doc("playlists/p1"),
    track_name: "Take 1",
    order: 1,
    is_deleted: false,
    read_allowed: [owner],
    write_allowed: [owner],
    updated_at: FieldValue.serverTimestamp(),
  };
}

function markerData(note: string): Record<string, unknown> {
  const user = database().doc(`users/${owner}`);
  return {
    note_as_markdown: note,
    timeline_location_in_seconds: 75,
    timeline_location_in_seconds_as_double: 75.5,
    owner_ref: user,
    created_by: user,
    updated_by: user,
    is_deleted: false,
    created_at: FieldValue.serverTimestamp(),
    updated_at: FieldValue.serverTimestamp(),
    private_field: "never mirrored",
  };
}

// What a test compares of a notes record.
function shapeOf(found: Record<string, unknown> | undefined): Record<string, unknown> | undefined {
  if (!found) return undefined;
  const keys = ["note_as_markdown", "is_deleted", "read_allowed", "track_is_deleted", "track_ref"];
  return Object.fromEntries(keys.map((key) => [key, found[key]]));
}

async function expectRecord(objectID: string, wanted: Record<string, unknown>): Promise<void> {
  await waitUntil(async () => isDeepStrictEqual(shapeOf(await record(MARKERS_INDEX, objectID)), wanted));
  assert.deepEqual(shapeOf(await record(MARKERS_INDEX, objectID)), wanted, objectID);
}

describe("the notes mirror through the triggers", () => {
  const trackId = freshId("nt");
  const track = database().doc(`tracks/${trackId}`);
  const marker = track.collection("markers").doc(freshId("m"));
  const objectID = markerObjectId(trackId, marker.id);
  const expected = (changes: Record<string, unknown>) => ({
    note_as_markdown: "the bridge is flat",
    is_deleted: false,
    read_allowed: [owner],
    track_is_deleted: false,
    track_ref: `tracks/${trackId}`,
    ...changes,
  });
  const steps: { name: string; write: () => Promise<unknown>; holds: Record<string, unknown> }[] = [
    {
      name: "a marker on a new track",
      write: async () => {
        await track.set(trackData());
        await marker.set(markerData("the bridge is flat"));
      },
      holds: expected({}),
    },
    {
      name: "the note edited",
      write: () => marker.update({ note_as_markdown: "the chorus is flat", updated_at: FieldValue.serverTimestamp() }),
      holds: expected({ note_as_markdown: "the chorus is flat" }),
    },
    {
      name: "the track shared",
      write: () => track.update({ read_allowed: [owner, "guest"], updated_at: FieldValue.serverTimestamp() }),
      holds: expected({ note_as_markdown: "the chorus is flat", read_allowed: [owner, "guest"] }),
    },
    {
      name: "the note edited after the share",
      write: () => marker.update({ note_as_markdown: "flat again", updated_at: FieldValue.serverTimestamp() }),
      holds: expected({ note_as_markdown: "flat again", read_allowed: [owner, "guest"] }),
    },
    {
      name: "the track soft-deleted",
      write: () => track.update({ is_deleted: true }),
      holds: expected({ note_as_markdown: "flat again", read_allowed: [owner, "guest"], track_is_deleted: true }),
    },
    {
      name: "the track's readers removed",
      write: () => track.update({ is_deleted: false, read_allowed: FieldValue.delete() }),
      holds: expected({ note_as_markdown: "flat again", read_allowed: [] }),
    },
    {
      name: "the marker soft-deleted",
      write: () => marker.update({ is_deleted: true, updated_at: FieldValue.serverTimestamp() }),
      holds: expected({ note_as_markdown: "flat again", read_allowed: [], is_deleted: true }),
    },
    {
      name: "the marker deleted",
      write: () => marker.delete(),
      holds: expected({ note_as_markdown: null, read_allowed: [], is_deleted: true }),
    },
  ];
  for (const step of steps) {
    it(`${step.name}: the record is the marker's with its track's access`, async () => {
      await step.write();
      await expectRecord(objectID, step.holds);
    });
  }

  it("a field the app does not read stays out", async () => {
    const found = (await record(MARKERS_INDEX, objectID)) ?? {};
    assert.equal("private_field" in found, false);
  });
});

// The writers called directly, in chosen orders, on records of ids of their
// own: only the calls reach these records.
describe("the two writers in any order", () => {
  const writer: NoteIndexWriter = {
    async partialUpdate(indexName, objectID, attributesToUpdate) {
      await indexAdmin().partialUpdateObject({ indexName, objectID, attributesToUpdate, createIfNotExists: true });
    },
  };
  const shared = { ...trackData(), read_allowed: [owner, "guest"] };
  const own = { ...trackData() };
  type Call = (trackId: string, markerId: string) => Promise<unknown>;
  const markerAt =
    (note: string, version: number, trackAt: number, trackData: Record<string, unknown>): Call =>
    (trackId, markerId) =>
      mirrorMarkerWrite(
        { trackId, markerId, data: { note_as_markdown: note, is_deleted: false }, version },
        { data: trackData, version: trackAt },
        writer,
      );
  const accessAt =
    (before: Record<string, unknown>, after: Record<string, unknown>, version: number): Call =>
    (trackId, markerId) =>
      mirrorTrackAccess({ trackId, before, after, version }, () => Promise.resolve([markerId]), writer);

  const cases: { name: string; calls: Call[]; note: string; readers: string[] }[] = [
    {
      name: "a share, then an older edit of the note",
      calls: [markerAt("one", 10, 10, own), accessAt(own, shared, 30), markerAt("two", 20, 10, own)],
      note: "two",
      readers: [owner, "guest"],
    },
    {
      name: "an edit, then an older share's retry",
      calls: [markerAt("one", 10, 10, own), accessAt(own, shared, 30), markerAt("two", 40, 30, shared), accessAt(own, shared, 30)],
      note: "two",
      readers: [owner, "guest"],
    },
    {
      name: "an unshare, then the older share arrives",
      calls: [markerAt("one", 10, 10, own), accessAt(shared, own, 50), accessAt(own, shared, 30)],
      note: "one",
      readers: [owner],
    },
    {
      name: "a newer edit, then the older one again",
      calls: [markerAt("two", 20, 10, own), markerAt("one", 10, 10, own)],
      note: "two",
      readers: [owner],
    },
  ];
  for (const { name, calls, note, readers } of cases) {
    it(`${name}: the record holds the newest of each`, async () => {
      const trackId = freshId("wt");
      const markerId = freshId("m");
      for (const call of calls) await call(trackId, markerId);
      const found = (await record(MARKERS_INDEX, markerObjectId(trackId, markerId))) ?? {};
      assert.equal(found.note_as_markdown, note);
      assert.deepEqual(found.read_allowed, readers);
      assert.ok((found[VERSION_ATTRIBUTE] as number) > 0 && (found[ACCESS_VERSION_ATTRIBUTE] as number) > 0);
    });
  }

  it("a track write that keeps its access lists no marker", async () => {
    let listed = false;
    const updated = await mirrorTrackAccess(
      { trackId: "t", before: own, after: { ...own, track_name: "Renamed" }, version: 5 },
      () => {
        listed = true;
        return Promise.resolve(["m"]);
      },
      writer,
    );
    assert.equal(updated, 0);
    assert.equal(listed, false);
  });

  it("a track's many markers all follow its share", async () => {
    const trackId = freshId("many");
    const ids = Array.from({ length: 45 }, (_, i) => `m${i}`);
    assert.equal(
      await mirrorTrackAccess({ trackId, before: own, after: shared, version: 7 }, () => Promise.resolve(ids), writer),
      45,
    );
    for (const id of [ids[0], ids[44]]) {
      const found = await record(MARKERS_INDEX, markerObjectId(trackId, id));
      assert.deepEqual(found?.read_allowed, [owner, "guest"]);
    }
  });
});
