# The objective and the penalties, on the prepared design of the path driver.

# Check loss rho_tau(u) = u (tau - 1{u < 0}).
check_loss <- function(u, tau) u * (tau - (u < 0))

# sum(check_loss(u, tau)) by compiled code: the same number, without the
# three temporaries of the length of u that the R expression makes (at
# every lambda of a path, for residuals of the length of the data).
loss_sum <- function(u, tau) moves_call(C_tv_loss_sum, as.double(u), tau)

# Penalty P(|b|) at level lambda. The pieces are filled in by index rather
# than by ifelse(), which would compute every piece on every entry: this
# runs at every lambda and every LLA step.
penalty_value <- function(b, lambda, a, penalty) {
  b <- abs(b)
  switch(penalty,
    lasso = lambda * b,
    SCAD = {
      v <- lambda * b
      mid <- which(b > lambda & b <= a * lambda)
      bm <- b[mid]
      v[mid] <- (2 * a * lambda * bm - bm^2 - lambda^2) / (2 * (a - 1))
      v[which(b > a * lambda)] <- lambda^2 * (a + 1) / 2
      v
    },
    MCP = {
      v <- lambda * b
      low <- which(b <= a * lambda)
      bl <- b[low]
      v[low] <- lambda * bl - bl^2 / (2 * a)
      v[which(b > a * lambda)] <- a * lambda^2 / 2
      v
    }
  )
}

# Derivative of the penalty at |b|: the weight of |b| in the weighted lasso
# that the local linear approximation solves (and the weight the native
# routine gives the zero entry of a coordinate whose reference value is b).
penalty_derivative <- function(b, lambda, a, penalty) {
  b <- abs(b)
  # At zero every penalty's derivative is lambda (the weight of a column
  # outside the fit, asked for at every step).
  if (length(b) == 1L && identical(b, 0)) return(lambda)
  switch(penalty,
    lasso = rep(lambda, length(b)),
    SCAD = {
      d <- a * lambda - b
      d[which(d < 0)] <- 0
      d <- d / (a - 1)
      d[b < lambda] <- lambda
      d
    },
    MCP = {
      d <- lambda - b / a
      d[which(d < 0)] <- 0
      d
    }
  )
}

# The row holding the minimizer of sum_i rho_tau(y_i - a), the order
# statistic y_(ceiling(n tau)): where the intercept-only fit starts. Among
# rows tied at that value, the one of the largest weight `w`: the start's
# basis is that row, and one of tiny weight (1e-16 against 1) made its
# inverse and duals as badly scaled as the weight.
quantile_row <- function(y, tau, w) {
  k <- max(1L, ceiling(length(y) * tau))
  at <- which(y == sort(y, partial = k)[k])
  at[which.max(abs(w[at]))]
}
