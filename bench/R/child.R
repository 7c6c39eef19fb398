# Memory readings of a benchmark's child process (growth_child.R,
# sparse_child.R): the peak resident size of the process, reset just before
# the fit, counts native allocations and R's garbage too.

# A field of /proc/self/status in kB (VmRSS: now; VmHWM: the peak).
status_kb <- function(field) {
  s <- readLines("/proc/self/status")
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", grep(paste0("^", field, ":"), s, value = TRUE)))
}

# Writing 5 to clear_refs resets the peak resident size (VmHWM) to the current
# one, so that the peak read later belongs to what ran since. FALSE where the
# system does not allow it.
reset_peak_memory <- function() {
  tryCatch({ cat("5", file = "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE)
}
