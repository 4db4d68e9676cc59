#pragma once
#include <string>
#include <vector>

#include "app/tone.h"
#include "nodes/bulk_import.h"
#include "nodes/server_node.h"

namespace korvi::nodes {

// What an import did, with everything its summary toast needs.
struct ImportOutcome {
  int found = 0;                           // nodes the text held
  int added = 0;                           // appended to the list
  int duplicates = 0;                      // already stored, or repeated inside the import
  int broken = 0;                          // links that gave no node
  int skipped = 0;                         // outbounds passed over, repeats counted
  std::vector<std::string> skipped_kinds;  // distinct, sorted
  std::string save_error;                  // the data file could not be written: nothing was added
};

// The same node for an import: ip, port (443 when absent) and id compared as text.
std::string import_identity(const ServerNode& node);

// Appends the nodes of an import that are not in stored yet, in order; counts the rest as
// duplicates. Nothing else of the outcome is set here. The new nodes are moved out of read.
ImportOutcome merge_import(std::vector<ServerNode>& stored, ImportResult read);

struct Toast {
  std::string text;
  app::Tone tone = app::Tone::plain;
  int duration_ms = 0;
};

// The toast after an import: the save failure, nothing-to-import, already-added and imported messages.
Toast import_toast(const ImportOutcome& outcome);

}  // namespace korvi::nodes
