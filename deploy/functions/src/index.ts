// The deployment's functions:
//   mirrorSets, mirrorPlaylists, mirrorTracks: every write of a document of
//     "sets", "playlists" or "tracks" is mirrored into the index of the same
//     name (mirror.ts);
//   mirrorMarkers, mirrorMarkerAccess: every write of a marker, and every
//     change of a track's readers or deletion, into the notes index
//     "markers" (markers.ts, mirrorMarkers.ts);
//   searchKey: a callable that gives the signed-in caller a search key of
//     their own (searchKey.ts).
//
// Parameters (.env.<project>, written by scripts/deploy-hosted.sh):
//   SEARCH_APP_ID       the search application's id
//   FUNCTIONS_REGION    where the functions run (default us-central1)
//   SEARCH_HOSTS        other search hosts, for the local stack only
// Secrets (Secret Manager; never in a file of the repository):
//   SEARCH_WRITE_KEY    a key that may add and delete records (the mirror)
//   SEARCH_PARENT_KEY   the search-only key the user keys are derived from

import { setGlobalOptions } from "firebase-functions/v2";
import { onDocumentWritten, FirestoreEvent, Change, DocumentSnapshot } from "firebase-functions/v2/firestore";
import { HttpsError, onCall } from "firebase-functions/v2/https";
import { defineSecret, defineString } from "firebase-functions/params";
import * as logger from "firebase-functions/logger";

import { NoteIndexWriter } from "./markers";
import { markerTriggers } from "./mirrorMarkers";
import { isTransient, microsOfRfc3339, microsOfTimestamp, mirrorWrite, IndexWriter, MirroredWrite } from "./mirror";
import { IndexName } from "./records";
import { makeSearchClient } from "./searchClient";
import { userSearchKey } from "./searchKey";

const searchAppId = defineString("SEARCH_APP_ID", { description: "The search application's id" });
const searchHosts = defineString("SEARCH_HOSTS", {
  default: "",
  description: "Search hosts other than the service's own (the local stack only); empty for the service",
});
const region = defineString("FUNCTIONS_REGION", { default: "us-central1" });
const searchWriteKey = defineSecret("SEARCH_WRITE_KEY");
const searchParentKey = defineSecret("SEARCH_PARENT_KEY");

setGlobalOptions({ region, maxInstances: 10 });

function indexWriter(): IndexWriter {
  const client = makeSearchClient(searchAppId.value(), searchWriteKey.value(), searchHosts.value());
  return {
    async partialUpdate(indexName, objectID, attributesToUpdate) {
      await client.partialUpdateObject({ indexName, objectID, attributesToUpdate, createIfNotExists: true });
    },
  };
}

// The write an event reports: the document as it is after the write, and
// the write's time: the document's update time, or for a deletion the
// event's time, but at least a microsecond after the version it deleted (an
// event's time may be cut to the second, as the emulator does).
export function writeOfEvent(
  index: IndexName,
  event: FirestoreEvent<Change<DocumentSnapshot> | undefined, Record<string, string>>,
): MirroredWrite | undefined {
  const after = event.data?.after;
  const id = after?.id ?? event.data?.before.id;
  if (!id) return undefined;
  if (after?.exists && after.updateTime) {
    return { index, id, data: after.data() ?? {}, version: microsOfTimestamp(after.updateTime) };
  }
  const before = event.data?.before;
  const deleted = before?.exists && before.updateTime ? microsOfTimestamp(before.updateTime) + 1 : 0;
  return { index, id, version: Math.max(microsOfRfc3339(event.time), deleted) };
}

function mirrorOf(index: IndexName, path: string) {
  return onDocumentWritten({ document: path, retry: true, secrets: [searchWriteKey] }, async (event) => {
    const write = writeOfEvent(index, event);
    if (!write) return;
    try {
      await mirrorWrite(write, indexWriter());
    } catch (error) {
      if (isTransient(error)) throw error; // the event is delivered again
      logger.error(`could not mirror ${index}/${write.id}`, { error: String(error) });
    }
  });
}

export const mirrorSets = mirrorOf("sets", "sets/{id}");
export const mirrorPlaylists = mirrorOf("playlists", "playlists/{id}");
export const mirrorTracks = mirrorOf("tracks", "tracks/{id}");

function noteWriter(): NoteIndexWriter {
  const client = makeSearchClient(searchAppId.value(), searchWriteKey.value(), searchHosts.value());
  return {
    async partialUpdate(indexName, objectID, attributesToUpdate) {
      await client.partialUpdateObject({ indexName, objectID, attributesToUpdate, createIfNotExists: true });
    },
  };
}
export const { mirrorMarkers, mirrorMarkerAccess } = markerTriggers(noteWriter, searchWriteKey);

export const searchKey = onCall({ secrets: [searchParentKey] }, (request) => {
  if (!request.auth?.uid) {
    throw new HttpsError("unauthenticated", "Sign in to get a search key.");
  }
  const client = makeSearchClient(searchAppId.value(), searchParentKey.value(), searchHosts.value());
  return userSearchKey(client, searchParentKey.value(), request.auth.uid, Math.floor(Date.now() / 1000));
});
