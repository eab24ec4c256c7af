// The settings each index needs for the app's queries: the names are what a
// term is matched in (never a download URL or a path), read_allowed is a
// facet to filter on only, and is_deleted a number to compare for equality
// (a boolean counts as 0 or 1).

import { SearchClient } from "algoliasearch";

import { MARKERS_INDEX, markersIndexSettings } from "./markers";
import { INDEX_NAMES, IndexName } from "./records";

export interface IndexSettings {
  searchableAttributes: string[];
  attributesForFaceting: string[];
  numericAttributesForFiltering: string[];
}

const NAME_FIELD: Readonly<Record<IndexName, string>> = {
  sets: "set_name",
  playlists: "playlist_name",
  tracks: "track_name",
};

export function indexSettings(index: IndexName): IndexSettings {
  return {
    searchableAttributes: [NAME_FIELD[index]],
    attributesForFaceting: ["filterOnly(read_allowed)"],
    numericAttributesForFiltering: ["equalOnly(is_deleted)"],
  };
}

// Applies the settings to the three indexes and the notes index (creating
// them when missing) and waits until the service has taken them.
export async function applyIndexSettings(client: SearchClient): Promise<void> {
  const all: [string, IndexSettings][] = [
    ...INDEX_NAMES.map((name): [string, IndexSettings] => [name, indexSettings(name)]),
    [MARKERS_INDEX, markersIndexSettings()],
  ];
  for (const [indexName, settings] of all) {
    const { taskID } = await client.setSettings({ indexName, indexSettings: settings });
    await client.waitForTask({ indexName, taskID });
  }
}
