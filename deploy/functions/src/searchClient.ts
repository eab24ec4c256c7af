// The search service's official client, on the service's own hosts or, for
// the local stack, on the hosts a parameter names.

import { SearchClient, searchClient } from "algoliasearch";

type ClientOptions = NonNullable<Parameters<typeof searchClient>[2]>;
type Host = NonNullable<ClientOptions["hosts"]>[number];

// "http://127.0.0.1:7700,https://search.example" as the client's hosts, each
// for reads and writes; empty for the service's own hosts.
export function parseHosts(list: string): Host[] {
  return list
    .split(",")
    .map((entry) => entry.trim())
    .filter((entry) => entry.length > 0)
    .map((entry) => {
      const url = new URL(entry);
      if (url.protocol !== "http:" && url.protocol !== "https:") {
        throw new Error(`a search host must be an http or https address: ${entry}`);
      }
      return {
        url: url.hostname,
        port: url.port ? Number(url.port) : undefined,
        protocol: url.protocol === "http:" ? "http" : "https",
        accept: "readWrite",
      } satisfies Host;
    });
}

export function makeSearchClient(appId: string, apiKey: string, hosts = ""): SearchClient {
  const parsed = parseHosts(hosts);
  return searchClient(appId, apiKey, parsed.length > 0 ? { hosts: parsed } : undefined);
}
