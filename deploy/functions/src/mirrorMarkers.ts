// The triggers of the notes index (markers.ts):
//   mirrorMarkers       every write of a marker document;
//   mirrorMarkerAccess  every write of a track, for its markers' readers and
//                       deletion.
// index.ts makes them with the deployment's search writer and secret.

import { getApps, initializeApp } from "firebase-admin/app";
import { DocumentSnapshot, getFirestore } from "firebase-admin/firestore";
import { Change, FirestoreEvent, onDocumentWritten } from "firebase-functions/v2/firestore";
import { defineSecret } from "firebase-functions/params";
import * as logger from "firebase-functions/logger";

import { mirrorMarkerWrite, mirrorTrackAccess, NoteIndexWriter, TrackState } from "./markers";
import { isTransient, microsOfRfc3339, microsOfTimestamp } from "./mirror";

type WriteEvent = FirestoreEvent<Change<DocumentSnapshot> | undefined, Record<string, string>>;

function database() {
  return getFirestore(getApps()[0] ?? initializeApp());
}

// The version of the state an event reports: the document's update time, or
// for a deletion the event's time but at least a microsecond after the
// version it deleted (an event's time may be cut to the second).
export function versionOfEvent(event: WriteEvent): number {
  const after = event.data?.after;
  if (after?.exists && after.updateTime) return microsOfTimestamp(after.updateTime);
  const before = event.data?.before;
  const deleted = before?.exists && before.updateTime ? microsOfTimestamp(before.updateTime) + 1 : 0;
  return Math.max(microsOfRfc3339(event.time), deleted);
}

// A track as it is now.
export async function currentTrack(trackId: string): Promise<TrackState> {
  const snapshot = await database().doc(`tracks/${trackId}`).get();
  if (snapshot.exists && snapshot.updateTime) {
    return { data: snapshot.data() ?? {}, version: microsOfTimestamp(snapshot.updateTime) };
  }
  return { version: microsOfTimestamp(snapshot.readTime) };
}

// The ids of a track's markers, those whose document was deleted included
// while anything is left under them.
export async function markerIdsOf(trackId: string): Promise<string[]> {
  const refs = await database().collection(`tracks/${trackId}/markers`).listDocuments();
  return refs.map((ref) => ref.id);
}

async function reportingFailure(what: string, run: () => Promise<unknown>): Promise<void> {
  try {
    await run();
  } catch (error) {
    if (isTransient(error)) throw error; // the event is delivered again
    logger.error(`could not mirror ${what}`, { error: String(error) });
  }
}

type Trigger = ReturnType<typeof onDocumentWritten>;

export function markerTriggers(
  writer: () => NoteIndexWriter,
  secret: ReturnType<typeof defineSecret>,
): { mirrorMarkers: Trigger; mirrorMarkerAccess: Trigger } {
  const mirrorMarkers = onDocumentWritten(
    { document: "tracks/{trackId}/markers/{markerId}", retry: true, secrets: [secret] },
    async (event) => {
      const { trackId, markerId } = event.params;
      if (!trackId || !markerId) return;
      const after = event.data?.after;
      await reportingFailure(`markers/tracks/${trackId}/markers/${markerId}`, async () =>
        mirrorMarkerWrite(
          { trackId, markerId, data: after?.exists ? (after.data() ?? {}) : undefined, version: versionOfEvent(event) },
          await currentTrack(trackId),
          writer(),
        ),
      );
    },
  );

  const mirrorMarkerAccess = onDocumentWritten(
    { document: "tracks/{trackId}", retry: true, secrets: [secret] },
    async (event) => {
      const trackId = event.params.trackId;
      if (!trackId) return;
      const before = event.data?.before;
      const after = event.data?.after;
      await reportingFailure(`the markers of tracks/${trackId}`, async () =>
        mirrorTrackAccess(
          {
            trackId,
            before: before?.exists ? (before.data() ?? {}) : undefined,
            after: after?.exists ? (after.data() ?? {}) : undefined,
            version: versionOfEvent(event),
          },
          () => markerIdsOf(trackId),
          writer(),
        ),
      );
    },
  );

  return { mirrorMarkers, mirrorMarkerAccess };
}
