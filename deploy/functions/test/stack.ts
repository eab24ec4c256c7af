// The local stack the tests run on (scripts/hosted-emulators.sh writes its
// addresses and keys; scripts/functions.sh test passes them in the
// environment): the document database as its owner, the identity emulator's
// users, the callable, and the search stand-in through the service's client.

import { App, initializeApp } from "firebase-admin/app";
import { Firestore, getFirestore } from "firebase-admin/firestore";
import { SearchClient } from "algoliasearch";

import { makeSearchClient } from "../src/searchClient";

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through scripts/functions.sh test DIR`);
  return value;
}

export const projectId = required("TUNECRATE_EMULATOR_PROJECT");
export const searchAppId = required("SEARCH_APP_ID");
export const searchHost = required("TUNECRATE_SEARCH_HOST");
export const writeKey = required("SEARCH_WRITE_KEY");
export const parentKey = required("SEARCH_PARENT_KEY");
const authHost = required("FIREBASE_AUTH_EMULATOR_HOST");
const functionsHost = required("FUNCTIONS_EMULATOR_HOST");
required("FIRESTORE_EMULATOR_HOST"); // the admin SDK goes there by itself

// The functions read their parameters and secrets from the environment
// when a test runs one of them directly.
process.env.SEARCH_HOSTS = searchHost;
process.env.GCLOUD_PROJECT = projectId;

let app: App | undefined;

// The database as its owner (the admin SDK on the emulator: no rules).
export function database(): Firestore {
  app ??= initializeApp({ projectId });
  return getFirestore(app);
}

// The stand-in with the write key: records as they are, whatever the filters.
export function indexAdmin(): SearchClient {
  return makeSearchClient(searchAppId, writeKey, searchHost);
}

// The stand-in as a holder of `key` sees it.
export function searchWith(key: string): SearchClient {
  return makeSearchClient(searchAppId, key, searchHost);
}

export async function record(index: string, objectID: string): Promise<Record<string, unknown> | undefined> {
  try {
    return await indexAdmin().getObject({ indexName: index, objectID });
  } catch (error) {
    if ((error as { status?: number }).status === 404) return undefined;
    throw error;
  }
}

// Polls until check() holds (returning true), at most timeoutMs.
export async function waitUntil(check: () => Promise<boolean>, timeoutMs = 15000): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return check();
}

export interface SignedInUser {
  uid: string;
  idToken: string;
}

// A new account on the identity emulator, signed in.
export async function signUp(email: string): Promise<SignedInUser> {
  const response = await fetch(
    `http://${authHost}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=emulator-key`,
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: "correct horse", returnSecureToken: true }),
    },
  );
  const body = (await response.json()) as { localId?: string; idToken?: string };
  if (!response.ok || !body.localId || !body.idToken) throw new Error(`sign-up failed: ${response.status}`);
  return { uid: body.localId, idToken: body.idToken };
}

// Calls a callable function as its protocol has it: POST {data} with the
// caller's identity token, answered {result} or {error: {status, message}}.
export async function callFunction(
  name: string,
  data: unknown,
  idToken?: string,
): Promise<{ status: number; body: { result?: unknown; error?: { status: string; message: string } } }> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (idToken) headers.Authorization = `Bearer ${idToken}`;
  const response = await fetch(`http://${functionsHost}/${projectId}/us-central1/${name}`, {
    method: "POST",
    headers,
    body: JSON.stringify({ data }),
  });
  return { status: response.status, body: (await response.json()) as never };
}

// A fresh id for this run, so that runs never see each other's records.
export function freshId(prefix: string): string {
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}
