#!/usr/bin/python3
# Prints, for each process id given, "PID readable" or "PID refused": whether a process of the
# same user without CAP_SYS_PTRACE in effect may read its memory (a process that is not dumpable
# is refused). CAP_SYS_PTRACE is dropped from this thread's effective set first, and
# process_vm_readv at address 0 answers EPERM for a refusal before it looks at the address.
import ctypes
import errno
import sys

CAP_SYS_PTRACE = 19
SYS_CAPGET, SYS_CAPSET, SYS_PROCESS_VM_READV = 125, 126, 310  # x86_64


class Header(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class Data(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]


class IoVec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("len", ctypes.c_size_t)]


libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long


def drop_ptrace_right():
    header = Header(0x20080522, 0)
    data = (Data * 2)()
    if libc.syscall(SYS_CAPGET, ctypes.byref(header), data) != 0:
        sys.exit("capget failed")
    data[0].effective &= ~(1 << CAP_SYS_PTRACE)
    if libc.syscall(SYS_CAPSET, ctypes.byref(header), data) != 0:
        sys.exit("capset failed")


def readable(pid):
    byte = ctypes.create_string_buffer(1)
    local = IoVec(ctypes.cast(byte, ctypes.c_void_p), 1)
    remote = IoVec(None, 1)
    if libc.syscall(SYS_PROCESS_VM_READV, ctypes.c_long(pid), ctypes.byref(local), ctypes.c_ulong(1),
                    ctypes.byref(remote), ctypes.c_ulong(1), ctypes.c_ulong(0)) >= 0:
        return True
    err = ctypes.get_errno()
    if err == errno.ESRCH:
        sys.exit(f"process {pid} is gone")
    return err != errno.EPERM


drop_ptrace_right()
for arg in sys.argv[1:]:
    print(arg, "readable" if readable(int(arg)) else "refused")
