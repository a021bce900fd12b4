# application targets
