# Runs tests/testthat against the installed package and prints one summary
# line, counting each test_that() block once.
library(testthat)
res <- test_dir("tests/testthat", package = "Tarvik", load_package = "installed",
                reporter = "summary", stop_on_failure = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
ok <- !bad & !df$skipped
cat(sprintf("testthat: %d passed, %d failed\n", sum(ok), sum(bad)))
