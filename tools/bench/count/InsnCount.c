/* tools/bench/count/InsnCount.c -- a qemu-user TCG plugin that counts the guest instructions a program
 * executes and writes the total when it exits: "insns: N". Built natively as a shared object and loaded
 * with `qemu-<arch> -plugin libOrvikInsnCount.so`. Each translated block adds its instruction count to
 * one counter as it runs (an inline add, no call back into the plugin), which is exact for a
 * single-threaded guest such as orvik-count.
 * The plugin interface is declared in QemuPlugin.h. */
#include <inttypes.h>
#include <stdio.h>

#include "QemuPlugin.h"

/* The interface version this plugin was written against; qemu refuses a plugin newer than itself. */
ORVIK_PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t executed;

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed,
                                             (uint64_t)qemu_plugin_tb_n_insns(tb));
}

static void onExit(qemu_plugin_id_t id, void* userdata) {
    (void)id;
    (void)userdata;
    char line[64];
    snprintf(line, sizeof line, "insns: %" PRIu64 "\n", executed);
    qemu_plugin_outs(line);
}

ORVIK_QEMU_PLUGIN_INSTALL(onTranslate, onExit)
