// Multiple-volume sets: "MVA" writes one across the disks of the archive's
// drive, "extractmva" reads one back from its first volume.
//
// A set is a chain of ordinary archive files: the first one under the
// archive's own name, carrying the request's file count and byte total and
// the comment; each further one named with the volume number as its
// extension (.001, .002, ...) and a header with bytes 4 to 11 zero. A file
// whose data does not fit on a disk is split into parts; the compression
// core does the splitting and the disk changes (block_io.h), these commands
// do everything around it.
#pragma once

#include "engine/engine_state.h"

namespace engine {

// Creates the set named by the archive path from the request's items.
void multiVolumeCommand(EngineState& s);

// Extracts every file of the set whose first volume the archive path names,
// always with its stored path below the target directory. An existing file
// is replaced without a question, through a temporary file that takes its
// place only after its checksum proved right.
void extractMultiVolumeCommand(EngineState& s);

}  // namespace engine
