/* tools/bench/count/InsnProfile.c -- a qemu-user TCG plugin that counts the guest instructions of each
 * translated block and writes, when the program exits, one line per block: "block ADDRESS INSNS COUNT"
 * (hexadecimal guest address, the block's instruction count, how often it ran). Mapped to the program's
 * symbols (tools/bench/profile-instructions.sh) this is a profile by function on any target. Like
 * InsnCount.c, each block adds to its own counter inline as it runs, exact for a single-threaded guest.
 * The plugin interface is declared in QemuPlugin.h. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "QemuPlugin.h"

/* The interface version this plugin was written against; qemu refuses a plugin newer than itself. */
ORVIK_PLUGIN_EXPORT int qemu_plugin_version = 1;

/* One record per translation; a block translated again gets a second record, which the mapping adds. */
struct Block {
    uint64_t address;
    uint64_t insns;
    uint64_t runs;
};

/* Records live in chunks that never move, since the inline adds hold their addresses. */
enum { kChunkBlocks = 4096 };
struct Chunk {
    struct Block blocks[kChunkBlocks];
    size_t used;
    struct Chunk* next;
};
static struct Chunk* first;
static struct Chunk* last;

static struct Block* newBlock(void) {
    if (!last || last->used == kChunkBlocks) {
        struct Chunk* chunk = calloc(1, sizeof *chunk);
        if (!chunk) return NULL;
        if (last) last->next = chunk;
        else first = chunk;
        last = chunk;
    }
    return &last->blocks[last->used++];
}

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    struct Block* block = newBlock();
    if (!block) return;
    block->address = qemu_plugin_tb_vaddr(tb);
    block->insns = (uint64_t)qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &block->runs, 1);
}

static void onExit(qemu_plugin_id_t id, void* userdata) {
    (void)id;
    (void)userdata;
    char line[96];
    for (const struct Chunk* chunk = first; chunk; chunk = chunk->next) {
        for (size_t i = 0; i < chunk->used; ++i) {
            const struct Block* b = &chunk->blocks[i];
            if (b->runs == 0) continue;
            snprintf(line, sizeof line, "block %" PRIx64 " %" PRIu64 " %" PRIu64 "\n", b->address, b->insns, b->runs);
            qemu_plugin_outs(line);
        }
    }
}

ORVIK_QEMU_PLUGIN_INSTALL(onTranslate, onExit)
