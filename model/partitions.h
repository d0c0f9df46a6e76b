#pragma once
// Partition sets and their text form ("1-3,5,7,8"), the check that a set names only
// partitions that really have loops, the re-check of every set before writing to the panel,
// and the packing of the loop table into the panel's loop block.
//
// Partitions of notification circuit control loops (type 8) are internal: the texts shown
// to the user leave them out unless keep_internal is set.
#include <string>
#include <string_view>

#include "model/config.h"

// The partitions of every configured type 8 loop.
partition_set internal_partitions();

// The text form of a set (empty set: ""). Never longer than 100 characters.
std::string tyed_part_list(partition_set set, bool keep_internal);
// Parses a text list into `out` and returns the number of partitions read (a partition
// named twice counts twice). On a bad number ("Неверный номере раздела") or separator
// ("Ожидается запятая") a box is shown and the count so far returned; `out` keeps what was
// read. A blank after a number ends the list.
int list2tyed_part(std::string_view text, partition_set &out, bool keep_internal);

// Checks that every partition of the set has a loop that counts (not type 1 or 7, not
// empty): else the warning "%s: отсутствует связанный раздел %d"; an empty set gives
// "%s: отсутствуют связанные разделы" unless quiet_if_empty. Warnings only; when `missing`
// is given it is set to 1 on a partition without loops. Returns the set unchanged.
partition_set collect2bits(partition_set set, const char *name, bool quiet_if_empty,
                           int *missing = nullptr);

// Re-checks every set of the configuration before it is written to the panel and packs the
// loops. Returns 1 when some set names a partition without loops (the write asks the user),
// else 0.
int rebuild2bits(bool with_keys);

// Packs the configured loop slots into packed_loops (at most 60, each with its position in
// byte 0x09) and stores the count in general_settings.loop_count. Returns the count.
int pack_loops();

// A loop number read back from the panel: 10..69 (an expander loop) or 1..6 is returned
// unchanged; anything else writes "%sloop2pos: Ошибочный номер шлейфа %d" and gives -1.
int loop2pos(int number, const char *prefix);
