// The model clock of a run, the schedules of the periodic processes and the
// event flags that the step drivers share.
#pragma once

#include <array>
#include <cmath>

#include "core/base/julian_date.hpp"

namespace zavro {

// 0.01 s in days: a process is due when its next time lies this close to the clock.
inline constexpr double default_time_tolerance = 1.1574074074074074e-7;

// Start times of at most 1999 events (slot 0 unused).
inline constexpr int max_events = 2000;

// The schedule of a process that does not run on every step.
struct schedule {
    double interval_s = 0;     // interval, s
    double interval_days = 0;  // the same interval, days
    double last = 0;           // when the process last ran, Julian days
    double next = 0;           // when it is next due, Julian days

    // Sets both forms of the interval from seconds.
    void set_interval(double seconds) {
        interval_s = seconds;
        interval_days = seconds / 86400.0;
    }
};

// Precipitation state of the run.
enum precip_state_code : int {
    precip_waiting = 0,         // waiting for the next event
    precip_raining = 1,         // rain of the current event (or of the uniform storm) in progress
    precip_no_more_events = 2,  // the file holds no further event
    precip_all_over = 3,        // rain over and no further event
};

struct clock_state {
    // ---- the clock -----------------------------------------------------------
    double current_time = 0;       // model time now, Julian days
    double start_time_days = 0;    // time of step 0, Julian days
    double dt_days = 0;            // time step, days
    double time_tolerance = default_time_tolerance;  // days
    int step_count = 0;            // steps taken since the start
    int pass_count = 0;            // passes through the time step; 0 before the first
    int event_step_count = 0;      // steps since the current event began
    double elapsed_time = 0;       // minutes since the start
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // calendar date of the clock
    double seconds = 0;            // the seconds of the calendar date, with their fraction
    int day_of_year = 0;           // 1 on 1 January
    double first_data_time = 0;    // start of the data (first event, or first hydromet record), Julian days
    int start_from_date = 0;       // long-term run starting at its START_DATE
    int first_event_index = 0;     // with `start_from_date`: the first event not before that date
    int event = 0;                 // current precipitation event, 1-based; 0 before the first
    std::array<double, max_events> event_start_times = {};  // start of event k in slot k, Julian days
    int start_yyyymmdd = 0;        // start date as year x 10000 + month x 100 + day
    int start_hhmm = 0;            // start time as hour x 100 + minute
    int run_on = 0;                // the main loop goes on while set
    int ended_with_last_event = 0; // long-term: the run stopped when its last event ended
    int hmet_catch_up_done = 0;    // the weather data were brought up to the START_DATE in this run

    // ---- schedules of the periodic processes --------------------------------
    schedule water_input;          // overland routing, rain onto the surface, overland point sources
    schedule hydromet;             // hydrometeorology (hourly)
    schedule groundwater;          // saturated groundwater
    schedule sacramento;           // Sacramento accounting (hourly)
    schedule conceptual_gw;        // conceptual groundwater (hourly)
    schedule infiltration;         // infiltration
    schedule soil_et;              // soil evapotranspiration
    schedule channel;              // channel routing
    schedule drain;                // subsurface drain network

    // ---- clocks of the overland constituent steps (Julian days) ---------------
    // The overland transport clock and the due times of its sub-steps; each
    // sub-step's last time gives the length of the interval it books.
    double constituent_interval_s = 0;     // overland constituent interval, s
    double constituent_interval_days = 0;  // the same interval, days
    double constituent_next = 0, constituent_last = 0;          // transport (and sediment source, point sources)
    double ov_precip_con_next = 0, ov_precip_con_last = 0;      // mass brought by the rain
    double ov_con_mass_next = 0, ov_con_mass_last = 0;          // cell masses after infiltration
    double ov_con_infil_next = 0, ov_con_infil_last = 0;        // release from the land surface
    double ov_con_uptake_next = 0, ov_con_uptake_last = 0;      // decay
    double krl_ov_soil_next = 0, krl_ov_soil_last = 0;          // nutrient release from the soil pools
    double krl_ov_next = 0, krl_ov_last = 0;                    // nutrient overland exchange

    // ---- event flags shared by the step drivers ------------------------------
    int precip_state = precip_waiting;  // see `precip_state_code`
    int event_active = 0;          // an event is under way
    int rain_falling = 0;          // rain of the event is falling
    int event_ended = 0;           // the event is over; consumed by the event transition
    int event_finished = 0;        // makes `finish_event` close the event
    double event_start_time = 0;   // Julian time of the event's first record
    double event_start_julian = 0; // the clock when the event was read
    double end_time = 0;           // end of an event-only run, Julian days
    double event_reference_volume = 0;  // volume of the event's rain reaching the ground, m3
    double qout = 0;               // outlet discharge, m3/s
    int chan_node_above_cutoff = 0;  // some channel node carried more than EVENT_MIN_Q at the last end test
};

// True when a process whose next time is `next` is due now: the time lies
// within the tolerance of the clock, or has been passed. A time between two
// steps thus falls due at the first step at or after it instead of never.
inline bool due_now(const clock_state& clock, double next) {
    return next - clock.current_time < clock.time_tolerance;
}

// Seconds from `since` (Julian days) to the clock. A Julian date near the
// present holds time to about 50 microseconds only, so the difference is
// rounded to whole milliseconds (finer than any model step): a 10 s step is
// handed on as exactly 10 s, and the water a step moves adds up over a run
// as the inputs say.
inline double elapsed_seconds(const clock_state& clock, double since) {
    return std::round((clock.current_time - since) * 86400.0 * 1e3) / 1e3;
}

// Sets the clock to a start date and time of day, second 0: its calendar
// fields, the start stamps and the model time.
inline void set_clock_start(clock_state& clock, int year, int month, int day, int hour, int minute) {
    clock.year = year;
    clock.month = month;
    clock.day = day;
    clock.hour = hour;
    clock.minute = minute;
    clock.second = 0;
    clock.seconds = 0;
    clock.start_yyyymmdd = yyyymmdd(year, month, day);
    clock.start_hhmm = hhmm(hour, minute);
    clock.current_time = julian_date(year, month, day, hour, minute, 0.0);
}

}  // namespace zavro
