// The index mirror: every write of a set, playlist or track document becomes
// one partial update of its record.
//
// Order and retries: each update carries the write's version, the
// microseconds since 1970 of the document's update time (or of the deletion),
// as an IncrementSet operation on the record's "mirror_version". The search
// service applies the whole update only when that version is greater than the
// record's, atomically, so an event delivered twice, or after a newer one,
// changes nothing: the index never goes back to an older version.

import { Timestamp } from "firebase-admin/firestore";

import { Attributes, IndexName, recordOf, tombstoneOf } from "./records";

export const VERSION_ATTRIBUTE = "mirror_version";

// One write of a document as the mirror needs it.
export interface MirroredWrite {
  index: IndexName;
  id: string;
  // The document's data after the write; undefined when the write deleted it.
  data?: Record<string, unknown>;
  // Microseconds since 1970-01-01 UTC of the write.
  version: number;
}

// Where the mirror writes: a partial update with createIfNotExists, as the
// search service's partialUpdateObject.
export interface IndexWriter {
  partialUpdate(index: IndexName, objectID: string, attributes: Record<string, unknown>): Promise<void>;
}

export function microsOfTimestamp(time: Timestamp): number {
  return time.seconds * 1_000_000 + Math.floor(time.nanoseconds / 1000);
}

// Microseconds of an RFC 3339 time ("2024-03-10T02:15:00.123456789Z"); the
// fraction is read to the microsecond, which Date cannot do.
export function microsOfRfc3339(text: string): number {
  const match = /^(.*T\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)$/.exec(text);
  if (!match) throw new Error(`not an RFC 3339 time: ${text}`);
  const seconds = Date.parse(`${match[1]}${match[3]}`);
  if (Number.isNaN(seconds)) throw new Error(`not an RFC 3339 time: ${text}`);
  const fraction = (match[2] ?? "").padEnd(6, "0").slice(0, 6);
  return seconds * 1000 + Number(fraction);
}

// The update that mirrors one write: the record of the data (or a tombstone
// when the document is gone), with the version as IncrementSet.
export function mirrorUpdate(write: MirroredWrite): Record<string, unknown> {
  const attributes: Attributes = write.data ? recordOf(write.index, write.data) : tombstoneOf(write.index);
  return {
    ...attributes,
    [VERSION_ATTRIBUTE]: { _operation: "IncrementSet", value: write.version },
  };
}

export async function mirrorWrite(write: MirroredWrite, writer: IndexWriter): Promise<void> {
  if (!Number.isSafeInteger(write.version) || write.version <= 0) {
    throw new Error(`the write of ${write.index}/${write.id} has no usable version`);
  }
  await writer.partialUpdate(write.index, write.id, mirrorUpdate(write));
}

// A failure worth trying again (the platform retries the event): no host
// answered (the client's RetryError), a service error or throttling. A
// refusal of the request itself (a 4xx other than 429) or a fault of ours
// would fail again, so it is logged and dropped.
export function isTransient(error: unknown): boolean {
  const failure = error as { status?: unknown; name?: unknown } | null;
  if (failure?.name === "RetryError") return true;
  const status = failure?.status;
  return typeof status === "number" && (status === 429 || status >= 500);
}
