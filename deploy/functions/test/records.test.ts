// What a document's record looks like, and the times a version is read from.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { GeoPoint, Timestamp } from "firebase-admin/firestore";

import { microsOfRfc3339, microsOfTimestamp, mirrorUpdate } from "../src/mirror";
import { recordOf } from "../src/records";
import { database } from "./stack";

describe("records", () => {
  it("holds every field the app reads, converted, and nothing else", () => {
    const db = database();
    const owner = db.doc("users/u1");
    const record = recordOf("sets", {
      set_name: "Autumn **tour**",
      owner_ref: owner,
      created_by: owner,
      order: -10,
      created_at: new Timestamp(1_700_000_000, 123_456_789),
      collaborators: [{ user_ref: db.doc("users/u2"), note: "kept as it is" }],
      is_deleted: false,
      read_allowed: ["u1", "u2"],
      write_allowed: ["u1"],
      secret_notes: "not a field of the record",
      where: new GeoPoint(1, 2),
    });
    assert.deepEqual(record, {
      owner_ref: "users/u1",
      order: -10,
      created_at: 1_700_000_000_123,
      updated_at: null,
      deleted_at: null,
      set_name: "Autumn **tour**",
      collaborators: [{ user_ref: "users/u2", note: "kept as it is" }],
      is_deleted: false,
      read_allowed: ["u1", "u2"],
      write_allowed: ["u1"],
      created_by: "users/u1",
      updated_by: null,
      deleted_by: null,
    });
  });

  it("keeps numbers as numbers and drops values a record cannot hold", () => {
    const record = recordOf("tracks", {
      timeline_duration_in_seconds: 183,
      timeline_duration_in_seconds_as_double: 182.6,
      order: Number.NaN,
      track_file_url: Buffer.from("bytes"),
    });
    assert.equal(record.timeline_duration_in_seconds, 183);
    assert.equal(record.timeline_duration_in_seconds_as_double, 182.6);
    assert.equal(record.order, null);
    assert.equal(record.track_file_url, null);
  });

  it("sends the version as IncrementSet with the record", () => {
    const update = mirrorUpdate({ index: "playlists", id: "p1", data: { playlist_name: "Takes" }, version: 42 });
    assert.deepEqual(update.mirror_version, { _operation: "IncrementSet", value: 42 });
    assert.equal(update.playlist_name, "Takes");
    assert.equal(update.set_ref, null);
  });

  it("makes a gone document's record one that no query finds", () => {
    const update = mirrorUpdate({ index: "tracks", id: "t1", version: 42 });
    assert.equal(update.is_deleted, true);
    assert.deepEqual(update.read_allowed, []);
    assert.equal(update.track_name, null);
  });
});

describe("versions", () => {
  const cases: [string, string, number][] = [
    ["nanoseconds", "2024-03-10T02:15:00.123456789Z", 1_710_036_900_123_456],
    ["no fraction", "2024-03-10T02:15:00Z", 1_710_036_900_000_000],
    ["milliseconds", "2024-03-10T02:15:00.5Z", 1_710_036_900_500_000],
    ["an offset", "2024-03-10T03:15:00.000001+01:00", 1_710_036_900_000_001],
  ];
  for (const [name, text, micros] of cases) {
    it(`reads an event time with ${name} to the microsecond`, () => {
      assert.equal(microsOfRfc3339(text), micros);
    });
  }

  it("reads an update time to the microsecond", () => {
    assert.equal(microsOfTimestamp(new Timestamp(1_710_036_900, 123_456_789)), 1_710_036_900_123_456);
  });

  it("refuses a time it cannot read", () => {
    assert.throws(() => microsOfRfc3339("yesterday"));
  });
});
