# Helpers shared by the R benchmarks: the machine description that heads every
# table, Markdown table formatting and the results directory.

# The load when the benchmark starts: other work on the machine shows in the
# timings, so every table records it.
start_load <- tryCatch(strsplit(readLines("/proc/loadavg", n = 1L), " ")[[1]][1:3],
                       error = function(e) rep(NA_character_, 3))

bench_quick <- function() identical(Sys.getenv("BENCH_QUICK"), "1")

bench_dir <- function() {
  d <- Sys.getenv("BENCH_DIR")
  if (!nzchar(d)) d <- "bench"
  d
}

# Runs bench/SCRIPT with ARGS in a fresh Rscript, so that its peak resident
# memory is that of what it runs alone; stopped after timeout_s seconds (exit
# status 124). env: VAR=value settings for the child; unset: variables taken
# out of its environment (OMP_NUM_THREADS, for OpenMP's default of every
# core). Returns the exit status.
run_child <- function(script, args, timeout_s, env = character(0), unset = character(0)) {
  bd <- bench_dir()
  cmd <- c(if (length(unset)) rbind("-u", unset), "timeout", timeout_s, file.path(R.home("bin"), "Rscript"),
           file.path(bd, script), args)
  system2("env", cmd, env = c(env, sprintf("BENCH_DIR=%s", bd)))
}

results_dir <- function() {
  d <- Sys.getenv("BENCH_RESULTS")
  if (!nzchar(d)) d <- file.path(bench_dir(), "results")
  dir.create(d, showWarnings = FALSE, recursive = TRUE)
  d
}

cpu_model <- function() {
  info <- tryCatch(readLines("/proc/cpuinfo"), error = function(e) character())
  m <- grep("^model name", info, value = TRUE)
  if (length(m)) sub("^model name\\s*:\\s*", "", m[1]) else NA_character_
}

# Which sources the installed Tarvik was built from: BENCH_TARVIK_SOURCE when
# the caller says so, otherwise the checkout's commit (make bench installs the
# working tree, so uncommitted changes are flagged; bench/, which is not part
# of the package, does not count).
tarvik_source <- function() {
  s <- Sys.getenv("BENCH_TARVIK_SOURCE")
  if (nzchar(s)) return(s)
  git <- function(...) tryCatch(suppressWarnings(system2("git", c(...), stdout = TRUE, stderr = FALSE)),
                                error = function(e) character())
  rev <- git("rev-parse", "--short", "HEAD")
  if (!length(rev)) return("unknown")
  dirty <- git("status", "--porcelain", "--untracked-files=no", "--", ".", "':(exclude)bench'")
  paste0("commit ", rev[1], if (length(dirty)) " with uncommitted changes")
}

machine_lines <- function(seed = NULL, extra = NULL) {
  blas <- tryCatch(extSoftVersion()[["BLAS"]], error = function(e) "")
  if (!nzchar(blas)) blas <- sessionInfo()$BLAS
  pk <- function(p) {
    v <- tryCatch(as.character(utils::packageVersion(p)), error = function(e) "not installed")
    paste0(p, " ", v)
  }
  c(
    sprintf("- Date: %s UTC", format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M")),
    sprintf("- Machine: %s, %d cores, %s", cpu_model(), parallel::detectCores(),
            R.version$platform),
    sprintf("- %s; BLAS: %s; LAPACK: %s", R.version.string, blas, La_library()),
    sprintf("- Packages: %s", paste(vapply(c("Tarvik", "conquer", "quantreg", "bench"), pk, ""),
                                    collapse = ", ")),
    sprintf("- Tarvik built from: %s", tarvik_source()),
    sprintf("- Threads: OMP_NUM_THREADS=%s (Tarvik is single-threaded; conquer uses OpenMP)",
            Sys.getenv("OMP_NUM_THREADS", "unset")),
    sprintf("- Mode: %s", if (bench_quick()) "quick (BENCH_QUICK=1)" else "full"),
    sprintf("- Load average (1, 5, 15 min) when the run started: %s",
            paste(start_load, collapse = ", ")),
    if (nzchar(Sys.getenv("BENCH_NOTE"))) sprintf("- Note: %s", Sys.getenv("BENCH_NOTE")),
    if (!is.null(seed)) sprintf("- Seeds: %s", seed),
    extra
  )
}

# A data frame as a Markdown table; numbers formatted by the caller.
md_table <- function(df) {
  df[] <- lapply(df, function(col) if (is.character(col)) col else format(col))
  head <- paste0("| ", paste(names(df), collapse = " | "), " |")
  rule <- paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|")
  rows <- apply(df, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |"))
  c(head, rule, rows)
}

# machine: the header lines, when they were recorded at the time of the run
# (a table written again later from saved results).
write_result <- function(name, title, intro, tables, notes = NULL, seed = NULL,
                         extra = NULL, machine = machine_lines(seed, extra)) {
  path <- file.path(results_dir(), paste0(name, ".md"))
  out <- c(paste("#", title), "", intro, "", machine, "")
  for (nm in names(tables)) {
    if (nzchar(trimws(nm))) out <- c(out, paste("##", nm), "")
    out <- c(out, md_table(tables[[nm]]), "")
  }
  if (!is.null(notes)) out <- c(out, notes, "")
  writeLines(out, path)
  message("wrote ", path)
  invisible(path)
}

# Three significant digits, without exponents or a trailing decimal point.
fmt <- function(x, digits = 3) {
  vapply(x, function(v) {
    if (is.na(v)) return("NA")
    if (abs(v) >= 10^digits) return(sprintf("%.0f", v))
    sub("\\.$", "", formatC(signif(v, digits), digits = digits, format = "fg", flag = "#"))
  }, "")
}
fmt_f <- function(x, digits = 2) formatC(x, digits = digits, format = "f")
