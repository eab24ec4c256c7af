// The per-user search key: a secured key derived from the search-only parent
// key, with the user's restrictions built in. The service checks them on
// every query, whatever the query says, so the holder finds only records the
// user may read, in the three indexes of names and the notes index, until
// the key expires.

import { SearchClient } from "algoliasearch";

import { MARKERS_INDEX } from "./markers";
import { INDEX_NAMES } from "./records";

export const KEY_LIFETIME_SECONDS = 60 * 60;

export interface UserSearchKey {
  key: string;
  // Unix time (seconds) after which the service refuses the key.
  valid_until: number;
  // Seconds from now; a client times its refresh by this, not by its clock.
  expires_in: number;
}

// "read_allowed:\"<uid>\"": the value quoted, so that no uid can add a
// clause of its own to the filter.
export function readerFilter(uid: string): string {
  return `read_allowed:"${uid.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

export function userSearchKey(
  client: SearchClient,
  parentApiKey: string,
  uid: string,
  nowSeconds: number,
): UserSearchKey {
  const validUntil = nowSeconds + KEY_LIFETIME_SECONDS;
  const key = client.generateSecuredApiKey({
    parentApiKey,
    restrictions: {
      filters: readerFilter(uid),
      restrictIndices: [...INDEX_NAMES, MARKERS_INDEX],
      validUntil,
    },
  });
  return { key, valid_until: validUntil, expires_in: KEY_LIFETIME_SECONDS };
}
