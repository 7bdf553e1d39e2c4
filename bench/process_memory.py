"""This process's memory and the machine's, as Linux reports them, for the
benchmarks that bound a call's peak: the peak can be reset before a call,
unlike ru_maxrss, which holds the whole process's."""


def status_bytes(field):
    """A figure of /proc/self/status in bytes: "VmRSS" (resident now) or
    "VmHWM" (the peak since the process began, or since reset_peak)."""
    return _field_bytes("/proc/self/status", field)


def available_bytes():
    """What the machine can still give without swapping, as the kernel
    reckons it (/proc/meminfo's MemAvailable)."""
    return _field_bytes("/proc/meminfo", "MemAvailable")


def reset_peak():
    """Makes the process's VmHWM its current resident memory."""
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")


def _field_bytes(path, field):
    with open(path) as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024  # the kernel counts KiB
    raise RuntimeError(f"no {field} in {path}")
