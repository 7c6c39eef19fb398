# Runs tests/testthat against the installed package and prints one summary
# line, counting each test_that() block once. A skipped block is neither
# passed nor failed.
library(testthat)
# Run everything, including tests that CRAN would skip (parallel folds).
Sys.setenv(NOT_CRAN = "true")
res <- test_dir("tests/testthat", package = "Tarvik", load_package = "installed",
                reporter = "summary", stop_on_failure = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
ok <- !bad & !df$skipped
skipped <- !bad & df$skipped
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", sum(ok), sum(bad), sum(skipped)))
