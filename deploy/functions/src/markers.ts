// The notes index, "markers": one record per marker document
// (tracks/{track}/markers/{marker}), objectID the marker's path
// ("tracks/T/markers/M"), holding the marker's fields the app reads, its
// track's path as "track_ref", and what the marker takes from its track: its
// readers ("read_allowed", a marker's readers being its track's) and
// "track_is_deleted".
//
// Two writers keep a record, each with a version of its own, so that neither
// undoes the other and neither goes back in time:
//   - the marker's own writes set its fields, versioned by the marker's
//     update time in "mirror_version" (as the other indexes);
//   - its track's access (read_allowed, is_deleted) is set, versioned by the
//     track's update time in "access_version", both by every write of the
//     marker (from the track as it is read then) and by every write of the
//     track that changes its access (for each of its markers).
// A marker made while its track's access changes is covered either way: it
// is either listed by the track's mirror, or made after the change and so
// mirrored with the track as it is after it.

import { isDeepStrictEqual } from "node:util";

import { Attributes, attributeOf, JsonValue } from "./records";
import { VERSION_ATTRIBUTE } from "./mirror";

export const MARKERS_INDEX = "markers";
export const ACCESS_VERSION_ATTRIBUTE = "access_version";

// The marker fields the app reads from a hit.
export const MARKER_FIELDS: readonly string[] = [
  "note_as_markdown",
  "timeline_location_in_seconds",
  "timeline_location_in_seconds_as_double",
  "owner_ref",
  "created_at",
  "updated_at",
  "deleted_at",
  "is_deleted",
  "created_by",
  "updated_by",
  "deleted_by",
];

// Where the notes mirror writes: a partial update with createIfNotExists.
export interface NoteIndexWriter {
  partialUpdate(index: typeof MARKERS_INDEX, objectID: string, attributes: Record<string, unknown>): Promise<void>;
}

export function markerObjectId(trackId: string, markerId: string): string {
  return `tracks/${trackId}/markers/${markerId}`;
}

// The marker's own attributes: its fields (null where it has none), and its
// track. A deleted marker document leaves a record that no query finds.
export function markerRecordOf(trackId: string, data: Record<string, unknown> | undefined): Attributes {
  const record: Attributes = {};
  for (const field of MARKER_FIELDS) record[field] = data ? attributeOf(data[field]) : null;
  if (!data) record.is_deleted = true;
  record.track_ref = `tracks/${trackId}`;
  return record;
}

// What a marker takes from its track (undefined: the track is gone): its
// readers, and whether it is deleted. A track without a list of readers has
// none.
export function accessOf(track: Record<string, unknown> | undefined): Attributes {
  if (!track) return { read_allowed: [], track_is_deleted: true };
  const readers: JsonValue = attributeOf(track.read_allowed);
  return {
    read_allowed: Array.isArray(readers) ? readers.filter((reader) => typeof reader === "string") : [],
    track_is_deleted: track.is_deleted === true,
  };
}

function checkedVersion(version: number, what: string): number {
  if (!Number.isSafeInteger(version) || version <= 0) throw new Error(`${what} has no usable version`);
  return version;
}

export function markerUpdate(
  trackId: string,
  data: Record<string, unknown> | undefined,
  version: number,
): Record<string, unknown> {
  return {
    ...markerRecordOf(trackId, data),
    [VERSION_ATTRIBUTE]: { _operation: "IncrementSet", value: version },
  };
}

export function accessUpdate(track: Record<string, unknown> | undefined, version: number): Record<string, unknown> {
  return {
    ...accessOf(track),
    [ACCESS_VERSION_ATTRIBUTE]: { _operation: "IncrementSet", value: version },
  };
}

// A track as the mirror read it: its data (undefined when it is not there)
// and the version of that state (its update time, or for a missing track
// the time it was read: any later creation is newer).
export interface TrackState {
  data?: Record<string, unknown>;
  version: number;
}

// One write of a marker: its own fields, then its track's access as read now.
export async function mirrorMarkerWrite(
  write: { trackId: string; markerId: string; data?: Record<string, unknown>; version: number },
  track: TrackState,
  writer: NoteIndexWriter,
): Promise<void> {
  const objectID = markerObjectId(write.trackId, write.markerId);
  const version = checkedVersion(write.version, `the write of ${objectID}`);
  const trackVersion = checkedVersion(track.version, `the track of ${objectID}`);
  await writer.partialUpdate(MARKERS_INDEX, objectID, markerUpdate(write.trackId, write.data, version));
  await writer.partialUpdate(MARKERS_INDEX, objectID, accessUpdate(track.data, trackVersion));
}

// How many markers' records are updated at the same time.
const ACCESS_UPDATES_AT_ONCE = 20;

// One write of a track: when its access changed, every one of its markers
// (their ids, as listMarkers reads them then) gets the new access at the
// write's version. Answers how many records were updated.
export async function mirrorTrackAccess(
  write: { trackId: string; before?: Record<string, unknown>; after?: Record<string, unknown>; version: number },
  listMarkers: () => Promise<readonly string[]>,
  writer: NoteIndexWriter,
): Promise<number> {
  if (isDeepStrictEqual(accessOf(write.before), accessOf(write.after))) return 0;
  const version = checkedVersion(write.version, `the write of tracks/${write.trackId}`);
  const markerIds = await listMarkers();
  const update = accessUpdate(write.after, version);
  for (let i = 0; i < markerIds.length; i += ACCESS_UPDATES_AT_ONCE) {
    await Promise.all(
      markerIds
        .slice(i, i + ACCESS_UPDATES_AT_ONCE)
        .map((id) => writer.partialUpdate(MARKERS_INDEX, markerObjectId(write.trackId, id), update)),
    );
  }
  return markerIds.length;
}

// The settings of the notes index: the note is what a term is matched in;
// read_allowed a facet to filter on only; is_deleted and track_is_deleted
// numbers to compare for equality.
export function markersIndexSettings(): {
  searchableAttributes: string[];
  attributesForFaceting: string[];
  numericAttributesForFiltering: string[];
} {
  return {
    searchableAttributes: ["note_as_markdown"],
    attributesForFaceting: ["filterOnly(read_allowed)"],
    numericAttributesForFiltering: ["equalOnly(is_deleted)", "equalOnly(track_is_deleted)"],
  };
}
