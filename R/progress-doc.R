# Documentation that belongs on the help page of cv.tarvik(), kept here.

#' @rdname cv.tarvik
#' @section Progress:
#' The full fit's path, the folds and the levels of `tau` report their
#' progress through \pkg{progressr}, which shows nothing until asked. To see
#' a progress bar for every call of the session, run once
#' ```
#' progressr::handlers(global = TRUE)
#' ```
#' or wrap one call in [progressr::with_progress()]. Progress is reported
#' from parallel workers too, under any [future::plan()].
#' @name cv.tarvik
NULL
