"""A SysV shared-memory segment of another program, for tests that check nobody writes into it.

usage: sysv_segment.py create SIZE BYTE   prints the new segment's id, filled with BYTE
       sysv_segment.py check ID BYTE      exit 0 if every byte is still BYTE, 1 if not
       sysv_segment.py remove ID
Run it in the IPC namespace the segment belongs to (e.g. under nsenter --ipc=...)."""

import ctypes
import sys

IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0

libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
libc.shmdt.argtypes = (ctypes.c_void_p,)
libc.shmget.argtypes = (ctypes.c_int, ctypes.c_size_t, ctypes.c_int)
libc.shmctl.argtypes = (ctypes.c_int, ctypes.c_int, ctypes.c_void_p)


def attach(seg):
    addr = libc.shmat(seg, None, 0)
    if addr in (None, ctypes.c_void_p(-1).value):
        sys.exit(f"shmat({seg}) failed: errno {ctypes.get_errno()}")
    return addr


def main():
    cmd = sys.argv[1]
    if cmd == "create":
        size, byte = int(sys.argv[2]), int(sys.argv[3])
        seg = libc.shmget(IPC_PRIVATE, size, IPC_CREAT | 0o600)
        if seg < 0:
            sys.exit(f"shmget failed: errno {ctypes.get_errno()}")
        addr = attach(seg)
        ctypes.memset(addr, byte, size)
        libc.shmdt(addr)
        print(seg)
    elif cmd == "check":
        seg, byte = int(sys.argv[2]), int(sys.argv[3])
        buf = ctypes.create_string_buffer(112)  # struct shmid_ds; shm_segsz follows ipc_perm
        libc.shmctl(seg, 2, buf)  # IPC_STAT
        size = ctypes.c_size_t.from_buffer(buf, 48).value
        addr = attach(seg)
        data = ctypes.string_at(addr, size)
        libc.shmdt(addr)
        changed = sum(1 for b in data if b != byte)
        print(f"{changed} of {size} bytes changed")
        sys.exit(1 if changed else 0)
    elif cmd == "remove":
        libc.shmctl(int(sys.argv[2]), IPC_RMID, None)


if __name__ == "__main__":
    main()
