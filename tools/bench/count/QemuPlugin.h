/* tools/bench/count/QemuPlugin.h -- the few declarations of qemu-user's TCG plugin interface that our
 * counting plugins use, our own, written from the interface's published description (version 1, qemu 4.2
 * onwards); nothing else of qemu is used. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ORVIK_PLUGIN_EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t; /* passed to install; nothing of it is read here */

enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

extern void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
extern void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op,
                                                     void* ptr, uint64_t imm);
extern size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
extern uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
extern void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
extern void qemu_plugin_outs(const char* string);

/* The install entry point of a plugin that watches each translated block and reports at exit: both
 * counting plugins' whole set-up, written once. */
#define ORVIK_QEMU_PLUGIN_INSTALL(onTranslate, onExit)                                                    \
    ORVIK_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info,      \
                                                int argc, char** argv) {                                 \
        (void)info;                                                                                      \
        (void)argc;                                                                                      \
        (void)argv;                                                                                      \
        qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);                                          \
        qemu_plugin_register_atexit_cb(id, onExit, NULL);                                                \
        return 0;                                                                                        \
    }
