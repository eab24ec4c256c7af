// The per-user search key, from the callable on the local stack, against the
// search stand-in, which checks a secured key's restrictions as the service
// does.

import assert from "node:assert/strict";
import { before, describe, it } from "node:test";

import { KEY_LIFETIME_SECONDS, userSearchKey, UserSearchKey } from "../src/searchKey";
import { callFunction, freshId, indexAdmin, parentKey, searchWith, signUp, SignedInUser } from "./stack";

interface Hits {
  hits: { objectID: string }[];
}

async function search(key: string, indexName: string, params: Record<string, unknown> = {}): Promise<string[]> {
  const answer = (await searchWith(key).searchSingleIndex({
    indexName,
    searchParams: { query: "", ...params },
  })) as Hits;
  return answer.hits.map((hit) => hit.objectID).sort();
}

async function refusal(run: () => Promise<unknown>): Promise<number | undefined> {
  try {
    await run();
    return undefined;
  } catch (error) {
    return (error as { status?: number }).status;
  }
}

describe("the per-user search key", () => {
  let ann: SignedInUser;
  let bob: SignedInUser;
  let annKey: UserSearchKey;
  // Records of Ann's, Bob's and one they share, in each index.
  const ids = { ann: freshId("ann"), bob: freshId("bob"), shared: freshId("shared") };

  before(async () => {
    ann = await signUp(`${freshId("ann")}@example.com`);
    bob = await signUp(`${freshId("bob")}@example.com`);
    const admin = indexAdmin();
    const readers = { ann: [ann.uid], bob: [bob.uid], shared: [ann.uid, bob.uid] };
    for (const indexName of ["sets", "playlists", "tracks", "markers", "other"]) {
      await admin.batch({
        indexName,
        batchWriteParams: {
          requests: (Object.keys(ids) as (keyof typeof ids)[]).map((who) => ({
            action: "addObject" as const,
            body: { objectID: ids[who], is_deleted: false, read_allowed: readers[who] },
          })),
        },
      });
    }
    await admin.setSettings({
      indexName: "other",
      indexSettings: { attributesForFaceting: ["filterOnly(read_allowed)"] },
    });
    const answer = await callFunction("searchKey", {}, ann.idToken);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    annKey = answer.body.result as UserSearchKey;
  });

  it("is valid for an hour and names its expiry", () => {
    assert.equal(annKey.expires_in, KEY_LIFETIME_SECONDS);
    const now = Math.floor(Date.now() / 1000);
    assert.ok(Math.abs(annKey.valid_until - (now + 3600)) < 120, String(annKey.valid_until));
  });

  const leaks: [string, Record<string, unknown>][] = [
    ["with no filter at all", {}],
    ["with another user's filter", { filters: `read_allowed:"${"BOB"}"` }],
    ["with another user's facet filter", { facetFilters: [["read_allowed:BOB"]] }],
  ];
  for (const [name, params] of leaks) {
    it(`answers only the caller's records ${name}`, async () => {
      const query = JSON.parse(JSON.stringify(params).replaceAll("BOB", bob.uid)) as Record<string, unknown>;
      for (const index of ["sets", "playlists", "tracks", "markers"]) {
        const found = await search(annKey.key, index, query);
        assert.ok(!found.includes(ids.bob), `${index}: Bob's record was found`);
        if (Object.keys(query).length === 0) {
          assert.deepEqual(
            found.filter((id) => Object.values(ids).includes(id)),
            [ids.ann, ids.shared].sort(),
          );
        }
      }
    });
  }

  it("opens no other index", async () => {
    assert.equal(await refusal(() => search(annKey.key, "other")), 403);
  });

  it("refuses a key whose restrictions were edited", async () => {
    const decoded = Buffer.from(annKey.key, "base64").toString();
    const edited = decoded.replace(encodeURIComponent(ann.uid), encodeURIComponent(bob.uid));
    assert.notEqual(edited, decoded);
    assert.equal(await refusal(() => search(Buffer.from(edited).toString("base64"), "tracks")), 403);
  });

  it("is refused once it has expired", async () => {
    const expired = userSearchKey(indexAdmin(), parentKey, ann.uid, Math.floor(Date.now() / 1000) - 2 * 3600);
    assert.equal(await refusal(() => search(expired.key, "tracks")), 403);
  });

  it("keeps a uid with quotes inside its one filter", async () => {
    const sneaky = userSearchKey(indexAdmin(), parentKey, `x" OR read_allowed:"${bob.uid}`, Math.floor(Date.now() / 1000));
    const found = await search(sneaky.key, "tracks");
    assert.deepEqual(found.filter((id) => Object.values(ids).includes(id)), []);
  });

  it("is not given to a caller who is not signed in", async () => {
    const answer = await callFunction("searchKey", {});
    assert.equal(answer.status, 401);
    assert.equal(answer.body.error?.status, "UNAUTHENTICATED");
    assert.equal(answer.body.result, undefined);
  });

  it("is not given for a token that is not one", async () => {
    const answer = await callFunction("searchKey", {}, "not-a-token");
    assert.equal(answer.status, 401);
    assert.equal(answer.body.error?.status, "UNAUTHENTICATED");
    assert.equal(answer.body.result, undefined);
  });
});
