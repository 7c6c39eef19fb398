# The approach phase: where the moves alone would need very many steps, a
# near-optimal point is found first by another method, a vertex is read off
# it (crossover: the rows nearest to zero residual that are independent make
# its basis), and the moves go on from that vertex to the certified optimum.
#
# For an unpenalized fit of many columns (lambda = 0, or the start of a path
# with many unpenalized columns) the moves from the intercept-only fit would
# bring every column in one move at a time; quantreg's Frisch-Newton interior
# point (rq.fit.fnb) reaches the neighbourhood of the optimum in a few dozen
# Newton steps of order n m^2 instead.

# The approach chosen for an unpenalized fit of m columns of a design with n
# rows: the interior point from interior_point_columns columns on, for a
# dense design (tarvik.control(approach =) can force either).
use_interior_point <- function(m, Z, ctl) {
  switch(ctl$approach,
         interior.point = inherits(Z, "dense_design"),
         moves = FALSE,
         m >= interior_point_columns && inherits(Z, "dense_design"))
}
interior_point_columns <- 40L

# The state st with the active set `cols` of Z (all fitted without penalty,
# with the intercept when there is one) at the vertex read off quantreg's
# interior-point fit. NULL when the interior point or the crossover fails
# (a design of lower rank, say): the caller goes on with the moves.
interior_point_start <- function(st, Z, y, tau, cols, intercept) {
  M <- z_columns(Z, cols)
  if (intercept) M <- cbind(st$one, M)
  fit <- tryCatch(quantreg::rq.fit.fnb(M, y, tau = tau, eps = interior_point_eps),
                  error = function(e) NULL)
  if (is.null(fit) || any(!is.finite(fit$coefficients))) return(NULL)
  r <- y - drop(M %*% fit$coefficients)
  basis <- .Call(C_tv_crossover, M, r)
  if (is.null(basis)) return(NULL)
  st$cols <- c(if (intercept) 0L, cols)
  st$model$M <- M
  st$model$rho <- NULL
  st$v <- new_vertex(M, y, basis$cond, basis$Ainv, tau, st$rtol, model_colscale(st))
  st
}

# The interior point's stopping tolerance (rq.fit.fnb's eps, 1e-6 by
# default there): the crossover and the moves finish the work, so a looser
# one saves Newton steps.
interior_point_eps <- 1e-2
