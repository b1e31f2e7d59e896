library(testthat)
library(dorvane)

test_check("dorvane")
