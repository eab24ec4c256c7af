// Applies the indexes' settings (settings.ts) with the key in
// SEARCH_WRITE_KEY (it needs the editSettings right) to the application
// SEARCH_APP_ID, on SEARCH_HOSTS when set. Run by scripts/deploy-hosted.sh and
// by the local stack's start:
//
//   SEARCH_APP_ID=... SEARCH_WRITE_KEY=... node lib/tools/apply-index-settings.js
//
// The key comes from the environment, never from the command line (which
// other users of the machine can read).

import { MARKERS_INDEX } from "../markers";
import { INDEX_NAMES } from "../records";
import { makeSearchClient } from "../searchClient";
import { applyIndexSettings } from "../settings";

async function main(): Promise<void> {
  const appId = process.env.SEARCH_APP_ID ?? "";
  const key = process.env.SEARCH_WRITE_KEY ?? "";
  if (!appId || !key) {
    throw new Error("SEARCH_APP_ID and SEARCH_WRITE_KEY must be set");
  }
  await applyIndexSettings(makeSearchClient(appId, key, process.env.SEARCH_HOSTS ?? ""));
  process.stdout.write(`Index settings applied to ${[...INDEX_NAMES, MARKERS_INDEX].join(", ")}.\n`);
}

main().catch((error: unknown) => {
  process.stderr.write(`Could not apply the index settings: ${String(error)}\n`);
  process.exit(1);
});
