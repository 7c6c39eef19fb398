library(testthat)
library(Tarvik)

test_check("Tarvik")
