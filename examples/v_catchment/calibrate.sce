calibrate.prj
roughness.par
observed.obs
60 5 0.001 2 1969 0 1
0 0 0 0 0 0
0.05 0.02 0.2
