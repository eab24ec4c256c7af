// The search index records the app reads (docs/hosted/storage-and-search.md):
// one record per document of "sets", "playlists" and "tracks", objectID the
// document's id, each field the app reads an attribute of the same name.

import { DocumentReference, Timestamp } from "firebase-admin/firestore";

export type IndexName = "sets" | "playlists" | "tracks";

export const INDEX_NAMES: readonly IndexName[] = ["sets", "playlists", "tracks"];

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type Attributes = Record<string, JsonValue>;

// The fields of each collection that the app reads from a hit. Only these
// are mirrored: anything else a writer puts in a document stays out of the
// index (it would only make records larger, and records have a size limit).
export const RECORD_FIELDS: Readonly<Record<IndexName, readonly string[]>> = {
  sets: [
    "owner_ref",
    "order",
    "created_at",
    "updated_at",
    "deleted_at",
    "set_name",
    "collaborators",
    "is_deleted",
    "read_allowed",
    "write_allowed",
    "created_by",
    "updated_by",
    "deleted_by",
  ],
  playlists: [
    "set_ref",
    "order",
    "created_at",
    "updated_at",
    "deleted_at",
    "is_deleted",
    "playlist_name",
    "owner_ref",
    "collaborators",
    "read_allowed",
    "write_allowed",
    "created_by",
    "updated_by",
    "deleted_by",
  ],
  tracks: [
    "playlist_ref",
    "order",
    "created_at",
    "updated_at",
    "deleted_at",
    "timeline_duration_in_seconds",
    "owner_ref",
    "track_name",
    "track_file_url",
    "is_deleted",
    "read_allowed",
    "timeline_duration_in_seconds_as_double",
    "write_allowed",
    "created_by",
    "updated_by",
    "deleted_by",
    "source_file_path",
  ],
};

export function isIndexName(name: string): name is IndexName {
  return (INDEX_NAMES as readonly string[]).includes(name);
}

// One stored value as an attribute: a timestamp as milliseconds since
// 1970-01-01 UTC, a reference as the document's path ("users/u1"), lists and
// maps element by element, text, numbers and booleans as they are. Values the
// records never hold (bytes, geographic points) become null.
export function attributeOf(value: unknown): JsonValue {
  if (value === null || value === undefined) return null;
  if (typeof value === "string" || typeof value === "boolean") return value;
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (value instanceof Timestamp) return value.toMillis();
  if (value instanceof DocumentReference) return value.path;
  if (Array.isArray(value)) return value.map(attributeOf);
  if (typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Attributes = {};
    for (const [key, inner] of Object.entries(value as Record<string, unknown>)) {
      out[key] = attributeOf(inner);
    }
    return out;
  }
  return null;
}

// The attributes of a document's record (without objectID). Every field of
// the collection is present: one the document does not hold is null, which
// the app reads as missing, so a field removed from a document (read_allowed
// above all) leaves nothing behind in a record that is updated in place.
export function recordOf(index: IndexName, data: Record<string, unknown>): Attributes {
  const record: Attributes = {};
  for (const field of RECORD_FIELDS[index]) {
    record[field] = attributeOf(data[field]);
  }
  return record;
}

// What a record holds once its document is gone: nothing anyone can read
// or find (no readers, deleted), kept so that a late event of the document's
// past cannot bring the old record back.
export function tombstoneOf(index: IndexName): Attributes {
  const record: Attributes = {};
  for (const field of RECORD_FIELDS[index]) record[field] = null;
  record.is_deleted = true;
  record.read_allowed = [];
  record.write_allowed = [];
  return record;
}
