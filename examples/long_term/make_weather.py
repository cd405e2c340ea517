#!/usr/bin/env python3
"""Writes the synthetic weather of the long-term example, a year (2001) over
the V-shaped catchment of examples/v_catchment:

  hmet_2001.tav   one station line per hour: year month day hour, pressure
                  (inches of mercury), relative humidity (%), sky cover (%),
                  wind (knots), air temperature (whole degrees F), direct and
                  global radiation (W/m2)
  storms_2001.gag the storms of the year, one EVENT each: the rain depth of
                  each interval, mm, at one gage in the middle of the
                  catchment

The weather is a seasonal and a daily temperature wave (about -9 C in
mid-January, +21 C in mid-July, warmest at 15:00) with a day-to-day anomaly
(a first-order autoregression), clear-sky radiation from the sun's height at
latitude 40 N, and cloudy, humid, cooler hours during each storm. Winter
storms fall as snow (the air is below 0 C), the pack melts in March and
April, and summer thunderstorms run off the silt loam.

The random numbers come from a fixed seed: the files are the same on every
machine. Run it from this folder: python3 make_weather.py
"""

import datetime
import math
import random

YEAR = 2001
LATITUDE = 40.0
DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
GAGE_X, GAGE_Y = 500750.0, 4000900.0

# The storms: name, month, day, start hour, minutes per interval, and the
# mean rain rate of each interval in mm/h (the last one closes the storm at
# 0). The gage file does not hold these rates: it holds the depth that falls
# in each interval, mm (rate x minutes / 60), at the interval's end.
STORMS = [
    ("January snow", 1, 12, 3, 60, [2.0, 3.0, 3.0, 2.5, 2.0, 1.5, 1.0, 0.0]),
    ("February snow", 2, 6, 20, 60, [1.5, 2.5, 3.0, 3.0, 2.0, 1.0, 0.0]),
    ("late February snow", 2, 24, 9, 60, [2.0, 2.0, 2.5, 2.0, 1.0, 0.0]),
    ("April rain", 4, 18, 14, 30, [4.0, 8.0, 10.0, 8.0, 6.0, 4.0, 2.0, 0.0]),
    ("May rain", 5, 23, 10, 30, [6.0, 12.0, 16.0, 12.0, 8.0, 4.0, 0.0]),
    ("June thunderstorm", 6, 19, 16, 15, [16.0, 48.0, 64.0, 32.0, 12.0, 4.0, 0.0]),
    ("July thunderstorm", 7, 24, 17, 15, [20.0, 56.0, 72.0, 28.0, 8.0, 0.0]),
    ("August storm", 8, 14, 13, 30, [8.0, 20.0, 28.0, 18.0, 10.0, 4.0, 0.0]),
    ("September rain", 9, 27, 6, 60, [3.0, 5.0, 6.0, 4.0, 2.0, 0.0]),
    ("November rain", 11, 8, 12, 60, [2.0, 4.0, 4.0, 3.0, 2.0, 0.0]),
    ("December snow", 12, 15, 2, 60, [1.5, 2.0, 2.5, 2.0, 1.5, 0.0]),
    # A long-term run ends with its last storm: this one keeps the run to the
    # evening of 31 December.
    ("New Year's Eve snow", 12, 31, 12, 60, [1.0, 1.5, 1.5, 1.0, 0.0]),
]

# Storm days are colder than the seasonal mean by this much (deg C), so that
# the winter storms are snow storms.
STORM_CHILL = {1: 6.0, 2: 6.0, 12: 6.0}


def day_of_year(month, day):
    return sum(DAYS_IN_MONTH[: month - 1]) + day


def storm_hours():
    """The hours (day of year, hour) during a storm, with the storm's month."""
    hours = {}
    for _, month, day, hour, minutes, rates in STORMS:
        start = (day_of_year(month, day) - 1) * 24 + hour
        length = int(math.ceil((len(rates) - 1) * minutes / 60.0))
        for k in range(-1, length + 1):
            hours[start + k] = month
    return hours


def sun_height(doy, hour):
    """Sine of the sun's height at the middle of the hour (local solar time)."""
    decl = math.radians(23.45) * math.cos(2 * math.pi * (172 - doy) / 365.0)
    omega = math.radians(15.0 * (hour + 0.5 - 12.0))
    lat = math.radians(LATITUDE)
    return math.sin(lat) * math.sin(decl) + math.cos(lat) * math.cos(decl) * math.cos(omega)


def fahrenheit(celsius):
    return int(round(celsius * 9.0 / 5.0 + 32.0))


def write_station_file(path, rng):
    wet = storm_hours()
    lines = []
    anomaly = 0.0
    hour_index = 0
    for month in range(1, 13):
        for day in range(1, DAYS_IN_MONTH[month - 1] + 1):
            doy = day_of_year(month, day)
            # a day-to-day anomaly of about 3 C, correlated from day to day
            anomaly = 0.7 * anomaly + rng.gauss(0.0, 2.1)
            day_wind = max(1.0, rng.gauss(7.0, 2.5))
            day_cloud = min(90, max(0, int(rng.gauss(35.0, 20.0))))
            for hour in range(24):
                storm_month = wet.get(hour_index)
                seasonal = 6.0 - 15.0 * math.cos(2 * math.pi * (doy - 15) / 365.0)
                daily = 5.0 * math.sin(2 * math.pi * (hour - 9) / 24.0)
                temp = seasonal + daily + anomaly
                cloud, humidity, wind = day_cloud, 55 + int(15 * math.cos(2 * math.pi * (hour - 3) / 24.0)), day_wind
                if storm_month is not None:
                    temp -= STORM_CHILL.get(storm_month, 2.0)
                    cloud, humidity, wind = 100, 95, day_wind + 4.0
                sun = max(0.0, sun_height(doy, hour))
                clear = 1000.0 * sun * 0.75 ** (1.0 / max(sun, 0.05))
                global_rad = clear * (1.0 - 0.65 * (cloud / 100.0) ** 2)
                direct = global_rad * (1.0 - cloud / 100.0) * 0.8
                pressure = 29.92 + 0.15 * math.sin(2 * math.pi * doy / 9.0) - (0.3 if storm_month else 0.0)
                lines.append("%d %d %d %d %.2f %d %d %d %d %.1f %.1f\n" % (
                    YEAR, month, day, hour, pressure, humidity, cloud, int(round(wind)), fahrenheit(temp),
                    direct, global_rad))
                hour_index += 1
    with open(path, "w", newline="\n") as f:
        f.writelines(lines)


def write_storm_file(path):
    with open(path, "w", newline="\n") as f:
        for name, month, day, hour, minutes, rates in STORMS:
            f.write('EVENT "%s"\nNRGAG 1\nNRPDS %d\nCOORD %.1f %.1f\n' % (name, len(rates) + 1, GAGE_X, GAGE_Y))
            start = datetime.datetime(YEAR, month, day, hour)
            for k, rate in enumerate([0.0] + rates):
                at = start + datetime.timedelta(minutes=k * minutes)
                depth = rate * minutes / 60.0
                f.write("GAGES %d %d %d %d %d %.2f\n" % (at.year, at.month, at.day, at.hour, at.minute, depth))


def main():
    rng = random.Random(20010101)
    write_station_file("hmet_2001.tav", rng)
    write_storm_file("storms_2001.gag")


if __name__ == "__main__":
    main()
